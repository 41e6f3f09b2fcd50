/*
 * Keeps the daily backup as a task in the Windows Task Scheduler. MakeBackupTask builds a
 * definition; Register turns it into XML with BackupTaskXml and hands it over, and Read fetches
 * the task's XML and takes it apart with ParseBackupTaskXml. The writer and the reader must
 * therefore agree on element names and on how the account is expressed. Callers get the scheduler
 * from BackupTaskScheduler, which can be pointed at another implementation. Each scheduler call
 * opens its own connection, so no COM object is kept between calls.
 */
#include "schedule/BackupTask.h"

#include <taskschd.h>

#include "common/ComObjects.h"
#include "common/NoCase.h"

using comobj::Bstr;
using comobj::ComRef;
using comobj::ComScope;
using comobj::Variant;

namespace {

const CLSID kClsidTaskScheduler = {0x0f87369f, 0xa4e5, 0x4cfc, {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};
const IID kIidTaskService = {0x2faba4c7, 0x4da9, 0x4013, {0x96, 0x97, 0x20, 0xcc, 0x3f, 0xd4, 0x0f, 0x85}};

// The SID of the LOCAL SERVICE account. It is the same on every Windows language, unlike the
// account's name. BackupTaskXml writes the same SID as literal text, so the two must stay equal.
constexpr wchar_t kLocalServiceSid[] = L"S-1-5-19";

// The scheduler's root folder, connected as this process's user.
HRESULT OpenRootFolder(ComRef<ITaskService>& service, ComRef<ITaskFolder>& folder)
{
    HRESULT hr = ::CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, kIidTaskService,
                                    service.Out());
    if (FAILED(hr)) return hr;
    // Empty arguments mean this computer and the current user. Connect has to succeed before the
    // service gives out a folder.
    Variant empty1, empty2, empty3, empty4;
    hr = service->Connect(empty1, empty2, empty3, empty4);
    if (FAILED(hr)) return hr;
    Bstr root(L"\\");
    return service->GetFolder(root, folder.Typed());
}

// "2027-01-03T02:00:00": today's date at the time, local (no zone): the
// trigger then follows the clock through daylight saving.
CString StartBoundary(WORD wHour, WORD wMinute)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    CString strBoundary;
    // Only the first day of the series comes from today's date; the daily schedule in the XML
    // repeats it at the same clock time.
    strBoundary.Format(L"%04u-%02u-%02uT%02u:%02u:00", now.wYear, now.wMonth, now.wDay, wHour, wMinute);
    return strBoundary;
}

// HH:MM of "YYYY-MM-DDTHH:MM:SS..."; false when it has no such part.
bool TimeOfBoundary(const CString& strBoundary, WORD& wHour, WORD& wMinute)
{
    const int nT = strBoundary.Find(L'T');
    // In "2027-01-03T02:30:00" the T is at 10, so the digits are at 11, 12, 14 and 15 and at least
    // 16 characters are needed. On false the hour and minute are left untouched.
    if (nT < 0 || strBoundary.GetLength() < nT + 6) return false;
    auto digit = [&](int i) { return static_cast<WORD>(strBoundary[i] - L'0'); };
    for (int i : {nT + 1, nT + 2, nT + 4, nT + 5}) {
        if (strBoundary[i] < L'0' || strBoundary[i] > L'9') return false;
    }
    wHour = static_cast<WORD>(digit(nT + 1) * 10 + digit(nT + 2));
    wMinute = static_cast<WORD>(digit(nT + 4) * 10 + digit(nT + 5));
    return true;
}

// The text of the first <tag>...</tag> after nFrom, its entities decoded;
// false when there is none.
bool ElementText(const CString& strXml, LPCWSTR pszTag, CString& strText)
{
    const CString strOpen = CString(L"<") + pszTag + L">";
    const CString strClose = CString(L"</") + pszTag + L">";
    // Matches the bare tag only, so an element written with attributes is not found. strText is
    // changed only on success, so a caller that needs it empty otherwise must empty it first.
    const int nStart = strXml.Find(strOpen);
    if (nStart < 0) return false;
    const int nEnd = strXml.Find(strClose, nStart);
    if (nEnd < 0) return false;
    const CString strRaw = strXml.Mid(nStart + strOpen.GetLength(), nEnd - nStart - strOpen.GetLength());
    static const struct {
        const wchar_t* entity;
        wchar_t ch;
    } kEntities[] = {{L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}, {L"&amp;", L'&'}};
    strText.Empty();
    // One pass from left to right, so decoded text is never decoded again: "&amp;lt;" becomes
    // "&lt;" and not "<". Replacing entity after entity over the whole string could get this
    // wrong. Entities not in the table are copied as they stand.
    for (int i = 0; i < strRaw.GetLength();) {
        bool bEntity = false;
        for (const auto& e : kEntities) {
            const int nLength = static_cast<int>(wcslen(e.entity));
            if (strRaw.Mid(i, nLength) == e.entity) {
                strText += e.ch;
                i += nLength;
                bEntity = true;
                break;
            }
        }
        if (!bEntity) strText += strRaw[i++];
    }
    return true;
}

}  // namespace

// The inverse of the decoding in ElementText. An apostrophe needs no escape in element text, so it
// passes through. Going character by character keeps the "&" of a new entity from being escaped
// again.
CString EscapeXml(const CString& strText)
{
    CString strEscaped;
    for (int i = 0; i < strText.GetLength(); ++i) {
        switch (strText[i]) {
        case L'<': strEscaped += L"&lt;"; break;
        case L'>': strEscaped += L"&gt;"; break;
        case L'&': strEscaped += L"&amp;"; break;
        case L'"': strEscaped += L"&quot;"; break;
        default: strEscaped += strText[i]; break;
        }
    }
    return strEscaped;
}

CString BackupTaskXml(const BackupTaskDefinition& task)
{
    const bool bLocalService = task.account == BackupTaskAccount::LocalService;
    // The text is passed on as wide characters, so the declared encoding must stay UTF-16. The
    // Context of Actions further down must equal the id of the Principal, as it decides which
    // account runs the command.
    CString strXml =
        L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
        L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
        L"  <RegistrationInfo>\r\n"
        L"    <Author>Depotwarden</Author>\r\n"
        L"    <Description>Backs up the Subversion repositories of Depotwarden's root.</Description>\r\n"
        L"  </RegistrationInfo>\r\n"
        L"  <Triggers>\r\n"
        L"    <CalendarTrigger>\r\n"
        L"      <StartBoundary>" + StartBoundary(task.wHour, task.wMinute) + L"</StartBoundary>\r\n"
        L"      <Enabled>true</Enabled>\r\n"
        L"      <ScheduleByDay>\r\n"
        L"        <DaysInterval>1</DaysInterval>\r\n"
        L"      </ScheduleByDay>\r\n"
        L"    </CalendarTrigger>\r\n"
        L"  </Triggers>\r\n"
        L"  <Principals>\r\n"
        L"    <Principal id=\"Author\">\r\n";
    // The service account is named by its SID and gets no logon type. The other case names no
    // user: the task belongs to whoever registers it and runs only while that user is logged on,
    // so no password has to be stored.
    strXml += bLocalService ? CString(L"      <UserId>S-1-5-19</UserId>\r\n")
                      : CString(L"      <LogonType>InteractiveToken</LogonType>\r\n");
    // A start is ignored while an earlier backup still runs, and one missed because the computer
    // was off is made up for later. Battery power neither prevents nor ends a run, but 12 hours
    // do.
    strXml +=
        L"      <RunLevel>LeastPrivilege</RunLevel>\r\n"
        L"    </Principal>\r\n"
        L"  </Principals>\r\n"
        L"  <Settings>\r\n"
        L"    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
        L"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
        L"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
        L"    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
        L"    <ExecutionTimeLimit>PT12H</ExecutionTimeLimit>\r\n"
        L"    <Enabled>true</Enabled>\r\n"
        L"  </Settings>\r\n"
        L"  <Actions Context=\"Author\">\r\n"
        L"    <Exec>\r\n"
        L"      <Command>" + EscapeXml(task.strCommand) + L"</Command>\r\n"
        L"      <Arguments>" + EscapeXml(task.strArguments) + L"</Arguments>\r\n"
        L"    </Exec>\r\n"
        L"  </Actions>\r\n"
        L"</Task>\r\n";
    return strXml;
}

// Only the command and the start are required; without either the result is false, and task may
// already be partly filled.
bool ParseBackupTaskXml(const CString& strXml, BackupTaskDefinition& task)
{
    CString strValue;
    if (!ElementText(strXml, L"Command", task.strCommand)) return false;
    ElementText(strXml, L"Arguments", task.strArguments);
    if (!ElementText(strXml, L"StartBoundary", task.strStartBoundary)) return false;
    TimeOfBoundary(task.strStartBoundary, task.wHour, task.wMinute);
    // 0 tells that the task has no daily schedule; BackupTaskXml writes 1.
    task.nDaysInterval = ElementText(strXml, L"DaysInterval", strValue) ? _wtoi(strValue) : 0;
    // Emptied first because a missing UserId would leave the old value in place.
    task.strUserId.Empty();
    ElementText(strXml, L"UserId", task.strUserId);
    // Stays so when the element is missing or holds a value not listed below.
    task.nLogonType = TASK_LOGON_NONE;
    if (ElementText(strXml, L"LogonType", strValue)) {
        if (strValue == L"InteractiveToken") task.nLogonType = TASK_LOGON_INTERACTIVE_TOKEN;
        if (strValue == L"Password") task.nLogonType = TASK_LOGON_PASSWORD;
        if (strValue == L"S4U") task.nLogonType = TASK_LOGON_S4U;
        if (strValue == L"InteractiveTokenOrPassword") task.nLogonType = TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD;
        if (strValue == L"ServiceAccount") task.nLogonType = TASK_LOGON_SERVICE_ACCOUNT;
    }
    // A service account's principal is kept as its SID or its name, with no
    // logon type.
    const CString& strUser = task.strUserId;
    bool bLocalService = false;
    for (LPCWSTR pszName : {kLocalServiceSid, L"LOCAL SERVICE", L"NT AUTHORITY\\LOCAL SERVICE",
                            L"NT AUTHORITY\\LOCALSERVICE"}) {
        if (EqualsNoCase(strUser, pszName)) bLocalService = true;
    }
    // Must follow the mapping above, because the XML written for this account has no LogonType.
    // Register passes the same type, so a task reads back as it was registered.
    if (bLocalService) task.nLogonType = TASK_LOGON_SERVICE_ACCOUNT;
    // Every other account counts as CurrentUser, even another user's; strUserId holds the name for
    // callers that must tell them apart.
    task.account = bLocalService ? BackupTaskAccount::LocalService : BackupTaskAccount::CurrentUser;
    return true;
}

namespace {

// Null means the system's scheduler. The object is not owned here.
IBackupTaskScheduler* s_pScheduler = nullptr;

}  // namespace

IBackupTaskScheduler& BackupTaskScheduler()
{
    static CTaskScheduler2 system;
    return s_pScheduler != nullptr ? *s_pScheduler : system;
}

// The object must stay alive until another call replaces it; null brings back the system's
// scheduler. References handed out earlier still refer to the previous one.
void SetBackupTaskScheduler(IBackupTaskScheduler* pScheduler)
{
    s_pScheduler = pScheduler;
}

BackupTaskDefinition MakeBackupTask(const CString& strExecutable, WORD wHour, WORD wMinute,
                                    BackupTaskAccount account, const CString& strRoot,
                                    const CString& strDestination)
{
    BackupTaskDefinition task;
    task.strCommand = QuoteCommandLineArgument(strExecutable);
    task.strArguments = L"--backup";
    // One given path is enough for both switches to be written. With neither, the command gets
    // only --backup.
    if (!strRoot.IsEmpty() || !strDestination.IsEmpty()) {
        task.strArguments += CString(L" ") + kBackupRootSwitch + L" " + QuoteCommandLineArgument(strRoot) + L" " +
                             kBackupDestinationSwitch + L" " + QuoteCommandLineArgument(strDestination);
    }
    task.wHour = wHour;
    task.wMinute = wMinute;
    task.account = account;
    return task;
}

// Adds nothing but the space between the parts, so the command must come already quoted, as
// MakeBackupTask leaves it.
CString BackupTaskCommandLine(const BackupTaskDefinition& task)
{
    return task.strCommand + L" " + task.strArguments;
}

// An empty string means that scheduling is available, also when the version cannot be read.
CString BackupScheduleUnavailableReason()
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // Vista is version 6.0; XP is 5.1 and gets the message.
    if (::GetVersionExW(&version) && version.dwMajorVersion < 6) {
        return L"Scheduled backups need Windows Vista or later: this Windows has no Task Scheduler 2.0. "
               L"\"Back up now\" works here.";
    }
    return CString();
}

HRESULT CTaskScheduler2::Register(const BackupTaskDefinition& task)
{
    // Declared before the references so that it outlives them: locals are destroyed in reverse
    // order, and the interfaces must be released first.
    ComScope com;
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT hr = OpenRootFolder(service, folder);
    if (FAILED(hr)) return hr;
    // The definition as XML, which the scheduler keeps as given (Wine's
    // object model drops the triggers, the principal and the command).
    Bstr name(kBackupTaskName);
    Bstr xml(BackupTaskXml(task));
    Variant user, password, sddl;
    Variant localService(kLocalServiceSid);
    const bool bLocalService = task.account == BackupTaskAccount::LocalService;
    // Has to match the principal that BackupTaskXml writes for the same account.
    const TASK_LOGON_TYPE logon = bLocalService ? TASK_LOGON_SERVICE_ACCOUNT : TASK_LOGON_INTERACTIVE_TOKEN;
    ComRef<IRegisteredTask> registered;
    // Creates the task or replaces the one of the same name, so a changed time needs no Remove
    // first. The empty user stands for the connected one, and neither account needs a password.
    return folder->RegisterTask(name, xml, TASK_CREATE_OR_UPDATE, bLocalService ? localService : user, password,
                                logon, sddl, registered.Typed());
}

// S_OK with the task filled in, S_FALSE when there is no such task. SUCCEEDED is true for both, so
// callers must compare with S_OK before they use the definition.
HRESULT CTaskScheduler2::Read(BackupTaskDefinition& task)
{
    ComScope com;
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT hr = OpenRootFolder(service, folder);
    if (FAILED(hr)) return hr;
    Bstr name(kBackupTaskName);
    ComRef<IRegisteredTask> registered;
    hr = folder->GetTask(name, registered.Typed());
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
        return S_FALSE;
    }
    if (FAILED(hr)) return hr;
    // Preset so that a task whose state cannot be read counts as disabled.
    VARIANT_BOOL bEnabled = VARIANT_FALSE;
    registered->get_Enabled(&bEnabled);
    task.bEnabled = bEnabled != VARIANT_FALSE;
    // The definition as the scheduler keeps it, its XML: every version of
    // the scheduler gives that, also where a collection's items cannot be
    // read one by one (Wine's).
    Bstr xml;
    hr = registered->get_Xml(xml.Out());
    if (FAILED(hr)) return hr;
    // A task that exists but lacks a command or a start boundary is an error, not a missing task.
    return ParseBackupTaskXml(xml.Text(), task) ? S_OK : E_UNEXPECTED;
}

// A task that is already gone gives S_FALSE, which still counts as success, so calling this twice
// does no harm.
HRESULT CTaskScheduler2::Remove()
{
    ComScope com;
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT hr = OpenRootFolder(service, folder);
    if (FAILED(hr)) return hr;
    Bstr name(kBackupTaskName);
    hr = folder->DeleteTask(name, 0);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
        return S_FALSE;
    }
    return hr;
}

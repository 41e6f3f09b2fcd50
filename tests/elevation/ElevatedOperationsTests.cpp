// The elevated run's side: each operation's request reaches the matching
// member of the operations with exactly the values it was built from; a
// request with wrong arguments is refused with a reason that names them
// (and does not quote one with a control character), a run whose program
// others may change is refused, and the result goes to the exit code and,
// only for a window of a copy of this same program, to that window.
#include "elevation/ElevatedOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestElevationRunners.h"
#include "TestEnvironment.h"
#include "elevation/ElevatedReply.h"
#include "elevation/ElevatedRun.h"
#include "service/ServiceSecurity.h"

namespace {

// Records each call as one line of text and answers with a chosen result.
class RecordingOperations : public IElevatedOperations {
public:
    // Holds the calls in the order they came. The tests compare the whole list, so an operation
    // that is called twice, or a second one beside it, fails them as well.
    std::vector<std::wstring> calls;
    // Each member returns this same result, whatever it was asked to do; a test sets it before the
    // run.
    ElevatedResult answer;

    ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid) override
    {
        return Record(L"CreateService " + Setup(setup) + L" sid=" + strUserSid.Str());
    }
    ElevatedResult DeleteService() override { return Record(L"DeleteService"); }
    ElevatedResult ReconfigureService(const ServiceSetup& setup) override
    {
        return Record(L"ReconfigureService " + Setup(setup));
    }
    ElevatedResult SetServiceStartType(DWORD dwStartType) override
    {
        return Record(L"SetServiceStartType " + std::to_wstring(dwStartType));
    }
    ElevatedResult GrantServiceRights(const CString& strUserSid) override
    {
        return Record(L"GrantServiceRights " + strUserSid.Str());
    }
    ElevatedResult DeleteMachineRunValue() override { return Record(L"DeleteMachineRunValue"); }
    // The profiles are recorded as a decimal number, so a test sees the combined value that the
    // names on the command line were turned into.
    ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) override
    {
        return Record(L"AddFirewallRule [" + strProgram.Str() + L"] " + std::to_wstring(lProfiles));
    }
    ElevatedResult RemoveFirewallRule() override { return Record(L"RemoveFirewallRule"); }
    ElevatedResult RemoveFirewallBlockRule(const CString& strName) override
    {
        return Record(L"RemoveFirewallBlockRule [" + strName.Str() + L"]");
    }
    // The SID recorded here does not come from the command line, where this operation takes the
    // root alone. It shows which user the run itself worked out from the reply target.
    ElevatedResult GrantAccessFiles(const CString& strRoot, const CString& strUserSid) override
    {
        return Record(L"GrantAccessFiles [" + strRoot.Str() + L"] sid=" + strUserSid.Str());
    }
    ElevatedResult RegisterBackupTask(const BackupTaskSetup& setup) override
    {
        // Hour and minute are written without leading zeros: five past eleven at night is recorded
        // as 23:5.
        return Record(L"RegisterBackupTask [" + setup.strRoot.Str() + L"] [" + setup.strDestination.Str() + L"] " +
                      std::to_wstring(setup.wHour) + L":" + std::to_wstring(setup.wMinute));
    }
    ElevatedResult RemoveBackupTask() override { return Record(L"RemoveBackupTask"); }

private:
    // The brackets make blanks, a trailing backslash and an empty text visible: a setup without a
    // port is recorded with [] in its place.
    static std::wstring Setup(const ServiceSetup& setup)
    {
        return L"[" + setup.strExecutable.Str() + L"] [" + setup.strRepositoryRoot.Str() + L"] [" +
               setup.strPort.Str() + L"] " + std::to_wstring(setup.dwStartType);
    }
    // Every member ends here, so a call is noted even when the chosen answer is a failure.
    ElevatedResult Record(const std::wstring& call)
    {
        calls.push_back(call);
        return answer;
    }
};

// Builds the request, puts it on a command line and carries it out as the
// elevated run does.
DWORD RunThroughCommandLine(const ElevatedRequest& request, IElevatedOperations& operations,
                            IElevatedSelf* pSelf = nullptr)
{
    // Going through the text of a command line tests the builder, the parser and the dispatch
    // together, as they work between two processes.
    CString strCommandLine;
    // This is EXPECT and not ASSERT because gtest's fatal checks return without a value and do not
    // compile in a function that returns one. The path is not that of the test program, yet
    // replies do arrive in the tests below: the run goes by its own executable, not by the name on
    // the command line.
    EXPECT_TRUE(BuildElevatedCommandLine(L"C:\\Depotwarden\\depotwarden.exe", request, strCommandLine));
    // Used when the caller passes no pSelf. Tests about who may change the program pass their own
    // object and choose its writers.
    testsupport::TestElevatedSelf trusted;
    // No test expects this value, so an exit code that the run left unset is noticed.
    DWORD dwExitCode = 0xDEAD;
    // True means that the line was taken for an elevated run, also when the run then refused it;
    // the outcome itself is in the exit code.
    EXPECT_TRUE(RunElevatedCommandLine(strCommandLine, operations, dwExitCode, pSelf != nullptr ? *pSelf : trusted));
    return dwExitCode;
}

// The blank in the program's path, the backslash at the end of the root and the letter outside
// ASCII are there to strain the quoting. The port is a text and may be empty.
ServiceSetup MakeSetup(DWORD dwStartType, const wchar_t* pszPort)
{
    ServiceSetup setup;
    setup.strExecutable = L"C:\\Windows\\SysWOW64\\svn bin\\svnserve.exe";
    setup.strRepositoryRoot = L"D:\\R\u00e9pos\\";
    setup.strPort = pszPort;
    setup.dwStartType = dwStartType;
    return setup;
}

// Takes the time as two numbers; on the command line it travels as one text such as 02:00, so the
// request has to format it and the run has to read it back.
BackupTaskSetup BackupSetup(const wchar_t* pszRoot, const wchar_t* pszDestination, WORD wHour, WORD wMinute)
{
    BackupTaskSetup setup;
    setup.strRoot = pszRoot;
    setup.strDestination = pszDestination;
    setup.wHour = wHour;
    setup.wMinute = wMinute;
    return setup;
}

// The call is the exact line that RecordingOperations must note for the request.
struct DispatchCase {
    ElevatedRequest request;
    const wchar_t* call;
};

TEST(ElevatedOperationsTest, EachRequestReachesItsOperationWithItsValues)
{
    // SERVICE_AUTO_START is 2 and SERVICE_DEMAND_START is 3, which is how they show up in the
    // recorded text although the command line carries the words auto and demand. The backup rows
    // take both a time late in the day and 0:00, where hour and minute are zero and must still
    // count as given.
    const DispatchCase cases[] = {
        {elevated::CreateService(MakeSetup(SERVICE_AUTO_START, L"3691"), L"S-1-5-21-1-2-3-1001"),
         L"CreateService [C:\\Windows\\SysWOW64\\svn bin\\svnserve.exe] [D:\\R\u00e9pos\\] [3691] 2 "
         L"sid=S-1-5-21-1-2-3-1001"},
        {elevated::DeleteService(), L"DeleteService"},
        {elevated::ReconfigureService(MakeSetup(SERVICE_DEMAND_START, L"")),
         L"ReconfigureService [C:\\Windows\\SysWOW64\\svn bin\\svnserve.exe] [D:\\R\u00e9pos\\] [] 3"},
        {elevated::SetStartType(SERVICE_AUTO_START), L"SetServiceStartType 2"},
        {elevated::SetStartType(SERVICE_DEMAND_START), L"SetServiceStartType 3"},
        {elevated::GrantServiceRights(L"S-1-5-21-1-2-3-1001"), L"GrantServiceRights S-1-5-21-1-2-3-1001"},
        {elevated::DeleteRunValue(), L"DeleteMachineRunValue"},
        {elevated::AddFirewallRule(L"C:\\svn\\svnserve.exe", kDefaultFirewallProfiles),
         L"AddFirewallRule [C:\\svn\\svnserve.exe] 3"},
        {elevated::AddFirewallRule(L"C:\\svn\\svnserve.exe", kFirewallAllProfiles),
         L"AddFirewallRule [C:\\svn\\svnserve.exe] 7"},
        {elevated::AddFirewallRule(L"C:\\svn\\svnserve.exe", kFirewallPublic), L"AddFirewallRule [C:\\svn\\svnserve.exe] 4"},
        {elevated::RemoveFirewallRule(), L"RemoveFirewallRule"},
        {elevated::RemoveBlockRule(L"svnserve.exe"), L"RemoveFirewallBlockRule [svnserve.exe]"},
        {elevated::RegisterBackupTask(BackupSetup(L"D:\\R\u00e9pos\\", L"E:\\Back ups\\", 23, 5)),
         L"RegisterBackupTask [D:\\R\u00e9pos\\] [E:\\Back ups\\] 23:5"},
        {elevated::RegisterBackupTask(BackupSetup(L"D:\\", L"\\\\nas\\backups", 0, 0)),
         L"RegisterBackupTask [D:\\] [\\\\nas\\backups] 0:0"},
        {elevated::RemoveBackupTask(), L"RemoveBackupTask"},
    };
    for (const DispatchCase& c : cases) {
        RecordingOperations operations;
        // A failure is chosen on purpose: this exit code can come only from the operation's own
        // answer, while a success could also be reported by a run that did nothing.
        operations.answer = ElevatedResult::Failed(ERROR_SERVICE_EXISTS, L"exists");
        EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_EXISTS), RunThroughCommandLine(c.request, operations));
        // Compares against a list of one, so a further call would fail the test too.
        EXPECT_EQ(std::vector<std::wstring>{c.call}, operations.calls);
    }
}

// Operation and arguments are raw texts, not made by the functions in elevated, because those take
// typed values and could not express most of these faults.
struct FaultCase {
    const char* name;
    const wchar_t* operation;
    std::vector<CString> arguments;
    DWORD dwError;
    const wchar_t* reason;
};

// The reasons show the order of the checks. ControlInUnusedArgument gives delete-service one
// argument too many, but the control character is reported and not the count. An empty path is
// called invalid, while one that is there but relative is called not absolute. Port 65536 is one
// above the highest port, and 24:00 is one minute past the last time of a day. Other faulty values
// are quoted back; one with a control character is not, so its line breaks stay out of the
// message. An unknown operation has its own error code, ERROR_INVALID_FUNCTION.
const FaultCase kFaultCases[] = {
    {"UnknownOperation", L"format-disk", {}, ERROR_INVALID_FUNCTION,
     L"The elevated run does not know the operation \"format-disk\"."},
    // Nothing asks for a machine-wide Run value of any program any more.
    {"RunValueOfAnyProgram", L"write-run-value", {L"C:\\Users\\me\\evil.exe"}, ERROR_INVALID_FUNCTION,
     L"The elevated run does not know the operation \"write-run-value\"."},
    {"TooFewArguments", L"create-service", {L"C:\\svnserve.exe", L"C:\\Repos", L"", L"auto"},
     ERROR_INVALID_PARAMETER, L"The operation \"create-service\" takes 5 argument(s), not 4."},
    {"ArgumentsWhereNoneBelong", L"delete-service", {L"x"}, ERROR_INVALID_PARAMETER,
     L"The operation \"delete-service\" takes 0 argument(s), not 1."},
    {"StartType", L"set-start-type", {L"disabled"}, ERROR_INVALID_PARAMETER,
     L"The operation \"set-start-type\" was given an invalid start type: \"disabled\"."},
    {"PortWithOptions", L"reconfigure-service", {L"C:\\svnserve.exe", L"C:\\Repos", L"80 --foo", L"auto"},
     ERROR_INVALID_PARAMETER, L"The operation \"reconfigure-service\" was given an invalid port: \"80 --foo\"."},
    {"PortTooLarge", L"create-service", {L"C:\\svnserve.exe", L"C:\\Repos", L"65536", L"auto", L"S-1-5-18"},
     ERROR_INVALID_PARAMETER, L"The operation \"create-service\" was given an invalid port: \"65536\"."},
    {"EmptyExecutable", L"create-service", {L"", L"C:\\Repos", L"", L"auto", L"S-1-5-18"}, ERROR_INVALID_PARAMETER,
     L"The operation \"create-service\" was given an invalid server executable: \"\"."},
    {"EmptyRoot", L"reconfigure-service", {L"C:\\svnserve.exe", L"", L"", L"demand"}, ERROR_INVALID_PARAMETER,
     L"The operation \"reconfigure-service\" was given an invalid repository root: \"\"."},
    {"EmptySid", L"create-service", {L"C:\\svnserve.exe", L"C:\\Repos", L"", L"auto", L""},
     ERROR_INVALID_PARAMETER, L"The operation \"create-service\" was given an invalid user SID: \"\"."},
    {"NotASid", L"create-service", {L"C:\\svnserve.exe", L"C:\\Repos", L"", L"auto", L"Everyone"},
     ERROR_INVALID_PARAMETER, L"The operation \"create-service\" was given an invalid user SID: \"Everyone\"."},
    {"RelativeExecutable", L"create-service", {L"svnserve.exe", L"C:\\Repos", L"", L"auto", L"S-1-5-18"},
     ERROR_INVALID_PARAMETER,
     L"The operation \"create-service\" was given a server executable that is not an absolute path: "
     L"\"svnserve.exe\"."},
    {"DriveRelativeRoot", L"reconfigure-service", {L"C:\\svnserve.exe", L"C:Repos", L"", L"auto"},
     ERROR_INVALID_PARAMETER,
     L"The operation \"reconfigure-service\" was given a repository root that is not an absolute path: "
     L"\"C:Repos\"."},
    {"RootWithoutDrive", L"reconfigure-service", {L"C:\\svnserve.exe", L"\\Repos", L"", L"auto"},
     ERROR_INVALID_PARAMETER,
     L"The operation \"reconfigure-service\" was given a repository root that is not an absolute path: "
     L"\"\\Repos\"."},
    {"RootClimbingOut", L"reconfigure-service", {L"C:\\svnserve.exe", L"C:\\Repos\\..\\Windows", L"", L"auto"},
     ERROR_INVALID_PARAMETER,
     L"The operation \"reconfigure-service\" was given a repository root that is not an absolute path: "
     L"\"C:\\Repos\\..\\Windows\"."},
    {"DeviceExecutable", L"reconfigure-service", {L"\\\\.\\pipe\\svnserve", L"C:\\Repos", L"", L"auto"},
     ERROR_INVALID_PARAMETER,
     L"The operation \"reconfigure-service\" was given a server executable that is not an absolute path: "
     L"\"\\\\.\\pipe\\svnserve\"."},
    {"RelativeFirewallProgram", L"add-firewall-rule", {L"svnserve.exe", L"private"}, ERROR_INVALID_PARAMETER,
     L"The operation \"add-firewall-rule\" was given a program that is not an absolute path: \"svnserve.exe\"."},
    {"LineBreakInRoot", L"create-service",
     {L"C:\\svnserve.exe", L"C:\\Repos\r\n@echo pwned", L"", L"auto", L"S-1-5-18"}, ERROR_INVALID_PARAMETER,
     L"The operation \"create-service\" was given an argument with a control character (a line break, for "
     L"example)."},
    {"LineBreakInProgram", L"add-firewall-rule", {L"C:\\svnserve.exe\n", L"private"}, ERROR_INVALID_PARAMETER,
     L"The operation \"add-firewall-rule\" was given an argument with a control character (a line break, for "
     L"example)."},
    {"ControlInUnusedArgument", L"delete-service", {L"\x1b[2J"}, ERROR_INVALID_PARAMETER,
     L"The operation \"delete-service\" was given an argument with a control character (a line break, for "
     L"example)."},
    {"ProfileTwice", L"add-firewall-rule", {L"C:\\svnserve.exe", L"private,private"}, ERROR_INVALID_PARAMETER,
     L"The operation \"add-firewall-rule\" was given an invalid list of firewall profiles: \"private,private\"."},
    {"NoProfile", L"add-firewall-rule", {L"C:\\svnserve.exe", L""}, ERROR_INVALID_PARAMETER,
     L"The operation \"add-firewall-rule\" was given an invalid list of firewall profiles: \"\"."},
    {"UnknownProfile", L"add-firewall-rule", {L"C:\\svnserve.exe", L"domain,home"}, ERROR_INVALID_PARAMETER,
     L"The operation \"add-firewall-rule\" was given an invalid list of firewall profiles: \"domain,home\"."},
    {"RelativeAccessRoot", L"grant-access-files", {L"Repos"}, ERROR_INVALID_PARAMETER,
     L"The operation \"grant-access-files\" was given a repository root that is not an absolute path: \"Repos\"."},
    {"LineBreakInAccessRoot", L"grant-access-files", {L"C:\\Repos\r\nC:\\Windows"}, ERROR_INVALID_PARAMETER,
     L"The operation \"grant-access-files\" was given an argument with a control character (a line break, for "
     L"example)."},
    // The user is the asking copy's; the caller cannot name another.
    {"AccessGrantForANamedUser", L"grant-access-files", {L"C:\\Repos", L"S-1-1-0"}, ERROR_INVALID_PARAMETER,
     L"The operation \"grant-access-files\" takes 1 argument(s), not 2."},
    {"RelativeBackupRoot", L"register-backup-task", {L"Repos", L"E:\\Backups", L"02:00"}, ERROR_INVALID_PARAMETER,
     L"The operation \"register-backup-task\" was given a repository root that is not an absolute path: "
     L"\"Repos\"."},
    {"BackupFolderClimbingOut", L"register-backup-task", {L"D:\\Repos", L"E:\\Backups\\..\\Windows", L"02:00"},
     ERROR_INVALID_PARAMETER,
     L"The operation \"register-backup-task\" was given a backup folder that is not an absolute path: "
     L"\"E:\\Backups\\..\\Windows\"."},
    {"LineBreakInBackupFolder", L"register-backup-task", {L"D:\\Repos", L"E:\\Backups\n--root C:\\", L"02:00"},
     ERROR_INVALID_PARAMETER,
     L"The operation \"register-backup-task\" was given an argument with a control character (a line break, for "
     L"example)."},
    {"BackupTimeOutOfDay", L"register-backup-task", {L"D:\\Repos", L"E:\\Backups", L"24:00"},
     ERROR_INVALID_PARAMETER, L"The operation \"register-backup-task\" was given an invalid time: \"24:00\"."},
    {"BackupTimeWithOptions", L"register-backup-task", {L"D:\\Repos", L"E:\\Backups", L"2:00 /RU SYSTEM"},
     ERROR_INVALID_PARAMETER,
     L"The operation \"register-backup-task\" was given an invalid time: \"2:00 /RU SYSTEM\"."},
};

// Reads at most 4096 bytes, which is plenty for the short file of the test that uses it.
std::string ReadContents(const std::wstring& path)
{
    HANDLE hFile = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The text differs from what the test wrote, so a file that is gone or locked fails the
    // comparison and is not taken for unchanged.
    if (hFile == INVALID_HANDLE_VALUE) return "(unreadable)";
    char buffer[4096];
    // Stays 0 when the read fails, and the result is then an empty string.
    DWORD dwRead = 0;
    ::ReadFile(hFile, buffer, sizeof(buffer), &dwRead, nullptr);
    ::CloseHandle(hFile);
    // The length is given because ReadFile puts no terminating null into the buffer.
    return std::string(buffer, dwRead);
}

// A message-only window of this thread that keeps the replies it is sent.
class ReplyCatcher {
public:
    // The window belongs to the thread that runs the operations. Windows delivers a message sent
    // within one thread by calling the window procedure directly, so a reply is in the list when
    // the run returns, without a message loop.
    ReplyCatcher()
    {
        // A static, so the class is registered by the first catcher alone. Tests make many of
        // them, and registering the same name again would fail.
        static const ATOM s_atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = &ReplyCatcher::WndProc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = L"ElevatedOperationsTestReplies";
            return ::RegisterClassW(&wc);
        }();
        (void)s_atom;
        // HWND_MESSAGE makes a window that can be sent messages but is not shown. Its object is
        // attached only after this call, so messages that arrive during creation find no object
        // yet.
        m_hWnd = ::CreateWindowExW(0, L"ElevatedOperationsTestReplies", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // The window holds the address of this object, so it has to go when the object goes; a later
    // message would otherwise reach freed memory.
    ~ReplyCatcher() { ::DestroyWindow(m_hWnd); }

    // Names the window together with this process. Both have to fit, as the rows of the test for
    // reply targets show.
    ElevatedReplyTarget Target() const { return ElevatedReplyTarget::Of(m_hWnd, ::GetCurrentProcessId()); }
    // In the order of arrival. Tests that use one catcher for several runs clear it in between or
    // count on that order.
    std::vector<ElevatedReply> replies;

private:
    // Windows calls this as a plain function, hence static; the object comes back out of the
    // window's user data.
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* pThis = reinterpret_cast<ReplyCatcher*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        ElevatedReply reply;
        // The null check covers messages sent before the object was attached. The data of
        // WM_COPYDATA is valid only while the message is handled, so the reply has to be read here
        // and not later.
        if (message == WM_COPYDATA && pThis != nullptr && ReadElevatedReply(wParam, lParam, reply)) {
            pThis->replies.push_back(reply);
            // TRUE tells the sender that the reply was taken. Anything else goes to
            // DefWindowProcW, so a WM_COPYDATA that is no valid reply is not acknowledged.
            return TRUE;
        }
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }

    HWND m_hWnd = nullptr;
};

TEST(ElevatedOperationsTest, AFaultyRequestIsRefusedWithAReasonAndReachesNoOperation)
{
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.name);
        // A new catcher for each row, so the count of one below refers to this row's reply alone.
        ReplyCatcher catcher;
        ElevatedRequest request;
        request.strOperation = c.operation;
        request.arguments = c.arguments;
        request.reply = catcher.Target();
        RecordingOperations operations;
        EXPECT_EQ(c.dwError, RunThroughCommandLine(request, operations));
        // A refusal has to come before the dispatch; an operation that was called and then failed
        // would leave an entry here.
        EXPECT_TRUE(operations.calls.empty());

        ASSERT_EQ(1u, catcher.replies.size());
        // The run takes place inside the test, so sender and receiver are the same process.
        EXPECT_EQ(::GetCurrentProcessId(), catcher.replies[0].dwSenderProcessId);
        EXPECT_EQ(c.dwError, catcher.replies[0].result.dwError);
        // The whole sentence is compared, so a change to the wording of a reason needs its row
        // changed as well.
        EXPECT_EQ(std::wstring(c.reason), catcher.replies[0].result.strReason.Str());
    }
}

TEST(ElevatedOperationsTest, TheOperationsResultGoesToTheReplyAndTheExitCode)
{
    ReplyCatcher catcher;
    RecordingOperations operations;
    // Control characters are refused in arguments but allowed in a result: the line break, the
    // letters outside ASCII and the surrogate pair must all arrive unchanged.
    operations.answer =
        ElevatedResult::Failed(ERROR_ACCESS_DENIED, L"Zugriff verweigert: \u00c4 \u65e5\u672c \U0001F600\r\nline 2");
    ElevatedRequest request = elevated::DeleteService();
    request.reply = catcher.Target();
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), RunThroughCommandLine(request, operations));
    // The same request runs a second time with a success, and the catcher is not cleared, so the
    // replies stand in the order of the two runs.
    operations.answer = ElevatedResult::Done();
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), RunThroughCommandLine(request, operations));

    ASSERT_EQ(2u, catcher.replies.size());
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), catcher.replies[0].result.dwError);
    EXPECT_EQ(L"Zugriff verweigert: \u00c4 \u65e5\u672c \U0001F600\r\nline 2", catcher.replies[0].result.strReason.Str());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), catcher.replies[1].result.dwError);
    // A success carries an empty reason; nothing of the failure before it may be left over.
    EXPECT_TRUE(catcher.replies[1].result.strReason.IsEmpty());
}

// The rights on a root's access files go to the user of the copy that asks,
// read from its process; without such a copy to ask, nobody gets them.
TEST(ElevatedOperationsTest, TheAccessGrantGoesToTheUserOfTheAskingCopy)
{
    // The asking copy is this test process, because the catcher's window belongs to it, so the run
    // has to arrive at the current user's SID.
    CString strUser;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), CurrentUserSid(strUser));
    ReplyCatcher catcher;
    // The request holds just the root; there is no argument that could name a user.
    ElevatedRequest request = elevated::GrantAccessFiles(L"C:\\Program Files\\Repos");
    request.reply = catcher.Target();
    RecordingOperations operations;
    operations.answer = ElevatedResult::Done();
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), RunThroughCommandLine(request, operations));
    EXPECT_EQ(std::vector<std::wstring>{L"GrantAccessFiles [C:\\Program Files\\Repos] sid=" + strUser.Str()},
              operations.calls);

    // The desktop's window always exists and is owned by another process, which makes it a real
    // target that is no copy of this program.
    const HWND hOtherProcessWindow = ::GetDesktopWindow();
    DWORD dwOtherProcess = 0;
    ::GetWindowThreadProcessId(hOtherProcessWindow, &dwOtherProcess);
    // The first target is not set at all. The second is a window with its true owner, so it fails
    // only because that process runs a different program.
    for (const ElevatedReplyTarget& target :
         {ElevatedReplyTarget(), ElevatedReplyTarget::Of(hOtherProcessWindow, dwOtherProcess)}) {
        SCOPED_TRACE(target.dwProcessId);
        // The grant that succeeded above is still in the list and would hide whether this run
        // called anything.
        operations.calls.clear();
        request.reply = target;
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), RunThroughCommandLine(request, operations));
        EXPECT_TRUE(operations.calls.empty());
    }
    request.reply = catcher.Target();
    // Window and process are right here and only the program differs. An empty SID means that
    // there is no user to grant the rights to.
    EXPECT_TRUE(AskingUserSid(request.reply, L"C:\\Program Files\\Depotwarden\\depotwarden.exe").IsEmpty())
        << "a copy of another program is no asking copy";
}

// Where the result may go: only to a window of the named process, and only
// when that process runs the elevated run's own program.
TEST(ElevatedOperationsTest, TheReplyGoesOnlyToAWindowOfACopyOfThisProgram)
{
    ReplyCatcher catcher;
    const HWND hOtherProcessWindow = ::GetDesktopWindow();
    DWORD dwOtherProcess = 0;
    ::GetWindowThreadProcessId(hOtherProcessWindow, &dwOtherProcess);
    // The rows below rest on these two facts. If the desktop's window belonged to this process, a
    // row that must be refused would name a matching pair.
    ASSERT_NE(0u, dwOtherProcess);
    ASSERT_NE(::GetCurrentProcessId(), dwOtherProcess) << "the desktop's window is another process's";

    struct Row {
        const char* name;
        ElevatedReplyTarget target;
        // Lets a row name a different program while window and process still fit, so that this
        // condition is tested on its own.
        const wchar_t* program;  // null: this test program
        bool bSent;
    };
    // The first row meets all conditions: the window exists, the named process owns it, and that
    // process runs the given program. The others each miss something.
    // AnotherProcessWhoseWindowItIs has a matching pair but a different program;
    // OwnWindowNamedWithAnotherProcess has a good window but the wrong owner. Adding 4 to the
    // owner's id gives a number that is certainly not the owner's, whether or not such a process
    // exists.
    const Row rows[] = {
        {"ThisCopy", catcher.Target(), nullptr, true},
        {"NoTarget", ElevatedReplyTarget(), nullptr, false},
        {"WindowOfAnotherProcess", ElevatedReplyTarget::Of(hOtherProcessWindow, ::GetCurrentProcessId()), nullptr,
         false},
        {"AnotherProcessWhoseWindowItIs", ElevatedReplyTarget::Of(hOtherProcessWindow, dwOtherProcess), nullptr, false},
        {"ProcessThatDoesNotOwnTheWindow", ElevatedReplyTarget::Of(::GetDesktopWindow(), dwOtherProcess + 4), nullptr,
         false},
        {"OwnWindowNamedWithAnotherProcess", ElevatedReplyTarget::Of(catcher.Target().Window(), dwOtherProcess),
         nullptr, false},
        {"CopyOfAnotherProgram", catcher.Target(), L"C:\\Program Files\\Depotwarden\\depotwarden.exe", false},
        {"GoneWindow", ElevatedReplyTarget::Of(reinterpret_cast<HWND>(0x7FFF0), ::GetCurrentProcessId()), nullptr,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One catcher serves all rows, so the reply to an earlier row must not be counted for this
        // one.
        catcher.replies.clear();
        const CString strProgram = row.program != nullptr ? CString(row.program) : OwnExecutablePath();
        // The check is tested apart from the sending, and both must give the same answer, so a
        // reply cannot go out to a target that the check turns down.
        EXPECT_EQ(row.bSent, IsReplyTargetOf(row.target, strProgram));
        EXPECT_EQ(row.bSent ? TRUE : FALSE,
                  SendElevatedReply(row.target, strProgram, ElevatedResult::Failed(ERROR_FILE_NOT_FOUND, L"why")));
        // Looks at what arrived and not just at the return value: a refused target must get no
        // message at all.
        EXPECT_EQ(row.bSent ? 1u : 0u, catcher.replies.size());
    }
}

// What earlier versions took for the result: a file named by the caller.
// The switch is refused as malformed before anything runs, and the file it
// names (anywhere, or a temporary file swapped for a hard link to another
// file) is left as it was; an argument with a line break is refused too.
TEST(ElevatedOperationsTest, NoFileTheCallerNamesIsWritten)
{
    const std::wstring folder = testenv::MakeTempDir(L"elevated-victim");
    const std::wstring victim = folder + L"\\victim.bat";
    const std::string kContents = "@echo untouched\r\n";
    // CREATE_NEW fails if the file is already there, so the contents compared at the end are
    // certainly those written here.
    HANDLE hFile = ::CreateFileW(victim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    DWORD dwWritten = 0;
    ::WriteFile(hFile, kContents.data(), static_cast<DWORD>(kContents.size()), &dwWritten, nullptr);
    ::CloseHandle(hFile);

    // A genuine temporary file, then a hard link to the victim in its place.
    wchar_t szTemp[MAX_PATH] = {};
    // With 0 as its number, GetTempFileNameW also creates the file, and the name is therefore
    // taken afterwards.
    ASSERT_NE(0u, ::GetTempFileNameW(folder.c_str(), L"dwe", 0, szTemp));
    // CreateHardLinkW fails when the new name exists, so the temporary file has to go first.
    ASSERT_TRUE(::DeleteFileW(szTemp));
    // Both names now stand for one file: anything written through the temporary name would change
    // the victim. Hard links work only within one volume, which the shared folder ensures.
    ASSERT_TRUE(::CreateHardLinkW(szTemp, victim.c_str(), nullptr)) << ::GetLastError();

    const std::wstring kExe = L"\"C:\\Depotwarden\\depotwarden.exe\" ";
    // Written by hand because the builder ends every line with --reply. The lines cover a known
    // operation, one with an argument, an unknown one and none at all.
    const std::wstring commandLines[] = {
        kExe + L"--elevated delete-service --result \"" + victim + L"\"",
        kExe + L"--elevated set-start-type auto --result \"" + szTemp + L"\"",
        kExe + L"--elevated look-around --result \"" + victim + L"\"",
        kExe + L"--elevated --result \"" + victim + L"\"",
    };
    for (const std::wstring& commandLine : commandLines) {
        SCOPED_TRACE(testing::PrintToString(commandLine));
        RecordingOperations operations;
        testsupport::TestElevatedSelf self;
        // Starts as 0, the code for success, so a run that refuses without setting the exit code
        // fails the check below.
        DWORD dwExitCode = 0;
        EXPECT_TRUE(RunElevatedCommandLine(commandLine.c_str(), operations, dwExitCode, self));
        // This holds for look-around too, which would otherwise give ERROR_INVALID_FUNCTION: the
        // line is refused for its form before the operation is looked up.
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), dwExitCode);
        EXPECT_TRUE(operations.calls.empty());
    }

    // Chosen lines in an argument: refused, and never quoted back.
    ReplyCatcher catcher;
    ElevatedRequest request;
    request.strOperation = elevated::kCreateService;
    // All the other arguments are valid, so the line breaks in the root are the one thing that can
    // cause the refusal.
    request.arguments = {L"C:\\svnserve.exe", (L"C:\\Repos\r\n@copy " + victim + L" x\r\n").c_str(), L"", L"auto",
                         L"S-1-5-18"};
    request.reply = catcher.Target();
    RecordingOperations operations;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), RunThroughCommandLine(request, operations));
    EXPECT_TRUE(operations.calls.empty());
    ASSERT_EQ(1u, catcher.replies.size());
    // The reason may say what was wrong but must not repeat the argument, or its lines would end
    // up wherever the reason is shown.
    EXPECT_EQ(std::wstring::npos, catcher.replies[0].result.strReason.Str().find(L"@copy"));

    // Both names are read, because a file that was replaced under one name would leave the
    // contents under the other as they were.
    for (const std::wstring& path : {victim, std::wstring(szTemp)}) {
        EXPECT_EQ(kContents, ReadContents(path)) << testing::PrintToString(path);
    }
    testenv::RemoveTree(folder);
}

// A run whose program or folder others may change does nothing and says
// why: it could be made to load their DLL, or be swapped for their program.
TEST(ElevatedOperationsTest, ARunFromAFolderOthersMayChangeIsRefused)
{
    const std::wstring program = OwnExecutablePath().Str();
    // Cuts at the last backslash: C:\build\tests.exe becomes C:\build. The path of a running
    // program is a full one, so there is a backslash to find.
    const std::wstring folder = program.substr(0, program.rfind(L'\\'));
    // A made-up finding that the test hands to the run; no permissions on the disk are changed. It
    // says that the Users group may add files to the program's folder.
    UnsafeWriter writer;
    writer.strObject = folder.c_str();
    writer.bFolder = true;
    writer.strAccount = L"BUILTIN\\Users";
    writer.strSid = L"S-1-5-32-545";
    writer.dwRights = FILE_ADD_FILE;

    ReplyCatcher catcher;
    ElevatedRequest request = elevated::DeleteService();
    request.reply = catcher.Target();
    RecordingOperations operations;
    testsupport::TestElevatedSelf self;
    // The run gets a pointer to this object, so the writers set here decide the runs below until
    // SetWriters is called again.
    self.SetWriters({writer});
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), RunThroughCommandLine(request, operations, &self));
    EXPECT_TRUE(operations.calls.empty());
    ASSERT_EQ(1u, catcher.replies.size());
    const std::wstring reason = catcher.replies[0].result.strReason.Str();
    // The reason has to name the account and the folder together, so that a reader knows which
    // permission to change.
    EXPECT_NE(std::wstring::npos, reason.find(L"BUILTIN\\Users: " + folder)) << testing::PrintToString(reason);
    EXPECT_NE(std::wstring::npos, reason.find(L"only administrators may change")) << testing::PrintToString(reason);

    // Permissions that cannot be read count as unsafe.
    catcher.replies.clear();
    // An empty list with an error is not the same as an empty list: the first means that nobody
    // could tell and is refused, the second lets the run go on, as the end of this test shows.
    self.SetWriters({}, ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), RunThroughCommandLine(request, operations, &self));
    EXPECT_TRUE(operations.calls.empty());
    ASSERT_EQ(1u, catcher.replies.size());
    EXPECT_NE(std::wstring::npos, catcher.replies[0].result.strReason.Str().find(L"could not be read"));

    // The backup task would run this program as LocalService every day.
    self.SetWriters({writer});
    ElevatedRequest task = elevated::RegisterBackupTask(BackupSetup(L"D:\\Repos", L"E:\\Backups", 2, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), RunThroughCommandLine(task, operations, &self));
    // Removing the task is refused as well, so the check does not depend on whether an operation
    // adds something or takes it away.
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
              RunThroughCommandLine(elevated::RemoveBackupTask(), operations, &self));
    EXPECT_TRUE(operations.calls.empty());

    // Wrong arguments are refused as such first, wherever the program is.
    ElevatedRequest unknown = request;
    // The writer is still set, so this request has two faults at once, and the exit code tells
    // which of them is checked first.
    unknown.strOperation = L"look-around";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), RunThroughCommandLine(unknown, operations, &self));
    // The same with a known operation and a bad argument: ERROR_INVALID_PARAMETER and not
    // ERROR_ACCESS_DENIED shows that the arguments are read before the program's folder is judged.
    ElevatedRequest relative = elevated::AddFirewallRule(L"svnserve.exe", kDefaultFirewallProfiles);
    relative.reply = catcher.Target();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), RunThroughCommandLine(relative, operations, &self));
    EXPECT_TRUE(operations.calls.empty());

    // The counterpart to the refusals: the same request and the same object, now without writers,
    // go through. This shows that the writers were the reason before.
    self.SetWriters({});
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), RunThroughCommandLine(request, operations, &self));
    // The list was never cleared in this test, so this one entry also confirms that none of the
    // refused runs reached an operation.
    EXPECT_EQ(std::vector<std::wstring>{L"DeleteService"}, operations.calls);
}

TEST(ElevatedOperationsTest, AnOrdinaryStartIsNoElevatedRun)
{
    RecordingOperations operations;
    // The first line has no arguments and the second has one that is not the switch; neither may
    // be taken for an elevated run.
    for (const wchar_t* commandLine : {L"\"C:\\Depotwarden\\depotwarden.exe\" ", L"depotwarden.exe /x"}) {
        DWORD dwExitCode = 0xDEAD;
        // False tells the caller to go on with its ordinary start. The exit code means nothing
        // then and is not checked.
        EXPECT_FALSE(RunElevatedCommandLine(commandLine, operations, dwExitCode));
    }
    EXPECT_TRUE(operations.calls.empty());
}

}  // namespace

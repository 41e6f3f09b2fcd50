#include "repository/RepositoryCreation.h"

#include <string>
#include <vector>

#include "common/ServerMessages.h"
#include "repository/RepositoryList.h"
#include "server/ServerCommandLine.h"

namespace {

constexpr wchar_t kAdminFileName[] = L"svnadmin.exe";
constexpr UINT kProcessEndedMessage = WM_APP + 1;
constexpr UINT_PTR kOutputTimer = 1;
constexpr UINT_PTR kTimeoutTimer = 2;
// After the tool has ended, how long its last output may take to arrive,
// and how often it is looked for.
constexpr DWORD kOutputWaitMs = 250;
constexpr UINT kOutputPollMs = 10;
// Lines of the tool's output quoted in a failure.
constexpr int kReportedOutputLines = 10;

bool IsSeparator(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

CString Joined(const CString& strFolder, const CString& strName)
{
    if (strFolder.IsEmpty()) return strName;
    if (IsSeparator(strFolder[strFolder.GetLength() - 1])) return strFolder + strName;
    return strFolder + L"\\" + strName;
}

bool IsFile(const CString& strPath)
{
    const DWORD dwAttributes = ::GetFileAttributesW(strPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder part of a path: everything before its last separator.
CString FolderOf(const std::wstring& path)
{
    const size_t nSeparator = path.find_last_of(L"\\/");
    if (nSeparator == std::wstring::npos) return CString();
    return CString(path.substr(0, nSeparator));
}

// Where the server executable is: a name with a folder or drive part is
// taken as it stands (made full); a bare name is looked up as the system
// looks up programs, the program's folder first.
CString ServerFolder(const CString& strServerPath)
{
    const std::wstring& name = strServerPath.Str();
    if (name.empty()) return CString();
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD dwLength;
        if (name.find_first_of(L"\\/:") != std::wstring::npos) {
            dwLength = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        } else {
            dwLength = ::SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(buffer.size()), buffer.data(),
                                     nullptr);
        }
        if (dwLength == 0) return CString();
        if (dwLength < buffer.size()) return FolderOf(std::wstring(buffer.data(), dwLength));
        buffer.resize(dwLength + 1);
    }
}

// The names Windows keeps for devices, with or without an extension.
bool IsDeviceName(const CString& strName)
{
    // The device is the part before the first dot, trailing blanks ignored.
    std::wstring base = strName.Str().substr(0, strName.Str().find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    if (base.empty()) return false;
    std::vector<wchar_t> upper(base.begin(), base.end());
    ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    base.assign(upper.begin(), upper.end());

    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* pszDevice : kDevices) {
        if (base == pszDevice) return true;
    }
    // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits 1, 2, 3.
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
        const wchar_t ch = base[3];
        return (ch >= L'0' && ch <= L'9') || ch == L'\x00B9' || ch == L'\x00B2' || ch == L'\x00B3';
    }
    return false;
}

// Whether the ANSI code page holds every character of the text.
bool FitsCodePage(const CString& strText)
{
    const UINT nCodePage = ::GetACP();
    if (nCodePage == CP_UTF8) return true;
    BOOL bUsedDefault = FALSE;
    const int nBytes = ::WideCharToMultiByte(nCodePage, WC_NO_BEST_FIT_CHARS, strText, strText.GetLength(), nullptr,
                                             0, nullptr, &bUsedDefault);
    return nBytes > 0 && !bUsedDefault;
}

// Makes the folder and every missing parent. FALSE with the error of the
// last attempt when the folder is not there afterwards.
BOOL CreateFolderWithParents(const CString& strFolder, DWORD& dwError)
{
    const std::wstring& path = strFolder.Str();
    dwError = ERROR_SUCCESS;
    // Each prefix up to a separator is tried; those that exist, and the parts
    // of a drive or a share that no folder can be made of, just fail.
    for (size_t i = 1; i < path.size(); ++i) {
        if (IsSeparator(path[i]) && !IsSeparator(path[i - 1])) ::CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
    if (!::CreateDirectoryW(path.c_str(), nullptr)) dwError = ::GetLastError();
    const DWORD dwAttributes = ::GetFileAttributesW(path.c_str());
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return TRUE;
    if (dwError == ERROR_SUCCESS) dwError = ::GetLastError();
    return FALSE;
}

}  // namespace

CString FindRepositoryAdmin(const CString& strProgramFolder, const CString& strServerPath)
{
    if (!strProgramFolder.IsEmpty()) {
        const CString strBesideProgram = Joined(strProgramFolder, kAdminFileName);
        if (IsFile(strBesideProgram)) return strBesideProgram;
    }
    const CString strServerFolder = ServerFolder(strServerPath);
    if (strServerFolder.IsEmpty()) return CString();
    const CString strBesideServer = Joined(strServerFolder, kAdminFileName);
    return IsFile(strBesideServer) ? strBesideServer : CString();
}

CString FindRepositoryAdmin(const CString& strServerPath)
{
    return FindRepositoryAdmin(FolderOf(AfxGetModuleFileName().Str()), strServerPath);
}

CString RepositoryPathInRoot(const CString& strRoot, const CString& strName)
{
    return Joined(strRoot, strName);
}

CString CheckRepositoryName(const CString& strRoot, const CString& strName)
{
    CString strReason;
    if (strName.IsEmpty()) return msg::kNameEmpty;
    for (int i = 0; i < strName.GetLength(); ++i) {
        const wchar_t ch = strName[i];
        if (ch < L' ' || wcschr(L"\\/:*?\"<>|", ch) != nullptr) return msg::kNameHasBadCharacter;
    }
    const wchar_t chLast = strName[strName.GetLength() - 1];
    if (chLast == L'.' || chLast == L' ') return msg::kNameEndsBadly;
    if (strName.GetLength() > kMaxRepositoryName) {
        strReason.Format(msg::kNameTooLong, kMaxRepositoryName);
        return strReason;
    }
    if (IsDeviceName(strName)) {
        strReason.Format(msg::kNameReserved, strName.GetString());
        return strReason;
    }
    if (!FitsCodePage(strName)) {
        strReason.Format(msg::kNameOutsideCodePage, ::GetACP());
        return strReason;
    }
    const CString strPath = RepositoryPathInRoot(strRoot, strName);
    if (::GetFileAttributesW(strPath) != INVALID_FILE_ATTRIBUTES) {
        strReason.Format(msg::kNameTaken, strPath.GetString());
        return strReason;
    }
    return CString();
}

DWORD CRepositoryCreation::s_nTimeoutMs = 60000;

CRepositoryCreation::CRepositoryCreation()
{
    m_window.OnMessage(kProcessEndedMessage, [this](WPARAM cookie, LPARAM) { OnProcessEnded(cookie); });
}

CRepositoryCreation::~CRepositoryCreation()
{
    m_process.StopWatching();
}

CServerResult CRepositoryCreation::Start(const CString& strAdmin, const CString& strRoot, const CString& strName,
                                         Callback fnDone)
{
    if (m_bRunning) return CServerResult::Failure(msg::kRepositoryBusy);
    CServerResult result = CheckRepositoryRoot(strRoot);
    if (result.IsFailed()) return result;

    DWORD dwError = 0;
    if (::GetFileAttributesW(strRoot) == INVALID_FILE_ATTRIBUTES && !CreateFolderWithParents(strRoot, dwError)) {
        CString strText;
        strText.Format(msg::kRootNotCreated, strRoot.GetString());
        return CServerResult::SystemFailure(strText, dwError);
    }

    m_strPath = RepositoryPathInRoot(strRoot, strName);
    const CString strCommandLine =
        QuoteCommandLineArgument(strAdmin) + L" create " + QuoteCommandLineArgument(m_strPath);
    if (!m_process.Start(strCommandLine, dwError)) {
        CString strText;
        strText.Format(msg::kAdminNotStarted, AfxFormatSystemError(dwError).GetString());
        return CServerResult::Failure(strText, dwError);
    }
    m_fnDone = std::move(fnDone);
    m_bRunning = true;
    m_dwEnded = 0;
    m_window.After(kTimeoutTimer, s_nTimeoutMs, [this] { OnTimedOut(); });
    // Without the watch the end is looked for on the output's timer.
    if (!m_process.WatchExit(m_window.Handle(), kProcessEndedMessage)) {
        m_window.SetTimer(kOutputTimer, kOutputPollMs, [this] { CollectOutput(); });
    }
    return CServerResult::InProgress();
}

void CRepositoryCreation::OnProcessEnded(WPARAM cookie)
{
    if (!m_bRunning || cookie != m_process.WatchCookie()) return;
    m_window.SetTimer(kOutputTimer, kOutputPollMs, [this] { CollectOutput(); });
    CollectOutput();
}

void CRepositoryCreation::CollectOutput()
{
    DWORD dwExitCode = 0;
    if (!m_process.HasExited(&dwExitCode)) return;
    if (m_dwEnded == 0) m_dwEnded = ::GetTickCount() | 1;
    if (!m_process.OutputEnded() && ::GetTickCount() - m_dwEnded < kOutputWaitMs) return;

    CString strText;
    if (dwExitCode != 0) {
        strText.Format(msg::kRepositoryNotCreated, m_strPath.GetString(), dwExitCode);
        Finish(CServerResult::Failure(WithOutput(strText)));
    } else if (!IsRepositoryFolder(m_strPath)) {
        strText.Format(msg::kRepositoryNotMade, m_strPath.GetString());
        Finish(CServerResult::Failure(WithOutput(strText)));
    } else {
        Finish(CServerResult::Success());
    }
}

void CRepositoryCreation::OnTimedOut()
{
    if (!m_bRunning) return;
    m_process.Terminate();
    CString strText;
    strText.Format(msg::kRepositoryTimedOut, m_strPath.GetString(), (s_nTimeoutMs + 999) / 1000);
    Finish(CServerResult::Failure(WithOutput(strText)));
}

CString CRepositoryCreation::WithOutput(const CString& strReason) const
{
    const CString strOutput = m_process.OutputTail(kReportedOutputLines);
    if (strOutput.IsEmpty()) return strReason;
    return strReason + msg::kAdminOutputHeading + strOutput;
}

void CRepositoryCreation::Finish(const CServerResult& result)
{
    m_window.KillTimer(kOutputTimer);
    m_window.KillTimer(kTimeoutTimer);
    m_process.Release();
    m_bRunning = false;
    // The owner may start the next creation from its callback.
    Callback fnDone = std::move(m_fnDone);
    m_fnDone = nullptr;
    if (fnDone) fnDone(result);
}

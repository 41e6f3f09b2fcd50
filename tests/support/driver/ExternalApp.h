// The real program, started from outside as a person or the system starts it:
// a copy of depotwarden.exe (under its own name or another) in a temp folder
// of its own, with the real svnserve.exe and svnadmin.exe beside it (the
// stand-in only in a build that made no real server), or without a server,
// run as a process of its own. The test finds its windows (the main dialog, the
// tray icon's hidden window, the tray's pop-up menu), acts on them with
// window messages, answers its message boxes and ends it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProcessBoxAnswerer.h"

namespace testsupport {

class ExternalApp {
public:
    // Copies testenv::DepotwardenExe() into a new temp folder as exeName, and
    // the real server programs beside it when bWithServer.
    explicit ExternalApp(const std::wstring& exeName = L"depotwarden.exe", bool bWithServer = true);
    // Ends a process of the copy that still runs and removes the folder.
    ~ExternalApp();
    ExternalApp(const ExternalApp&) = delete;
    ExternalApp& operator=(const ExternalApp&) = delete;

    const std::wstring& Folder() const { return m_folder; }
    std::wstring ExePath() const { return m_folder + L"\\" + m_exeName; }
    // The svnserve.exe beside the copy (it may not exist).
    std::wstring ServerPath() const { return m_folder + L"\\svnserve.exe"; }
    // The command line the shell would use: the quoted path of the copy.
    std::wstring QuotedCommandLine() const { return L"\"" + ExePath() + L"\""; }

    // Starts the copy with the command line (default: QuotedCommandLine), in
    // its folder; this process is the one the members below act on. Its boxes
    // are answered from now on.
    bool Start(const std::wstring& commandLine = std::wstring());
    // Starts one more process of the copy, which the object does not track.
    ChildProcess StartAnother(const std::wstring& commandLine = std::wstring()) const;
    ChildProcess& Process() { return m_process; }
    DWORD ProcessId() const { return m_process.Id(); }
    bool Running() const { return m_process.Running(); }
    bool WaitForExit(DWORD dwTimeoutMs, DWORD* pdwExitCode = nullptr) const;
    // Terminates the process (as the task manager would).
    void Kill();

    // Waits for the main dialog, a top-level "#32770" captioned "Depotwarden"
    // of the process (visible or not); null on time-out.
    HWND WaitForDialog(DWORD dwTimeoutMs = 30000);
    // Waits until the dialog's thread is in a message loop and has handled
    // every message posted to it before: after the start-up, that is once
    // the dialog has shown (and, when it hides at once, hidden) itself. A
    // box's loop counts too.
    bool WaitUntilIdle(DWORD dwTimeoutMs = 60000) const;
    // Waits until no start or stop of the program is on its way (one of
    // Start and Stop can be clicked), then until it is idle.
    bool WaitUntilSettled(DWORD dwTimeoutMs = 60000) const;
    HWND Dialog() const { return m_hDialog; }
    HWND Item(int nID) const { return ::GetDlgItem(m_hDialog, nID); }
    bool DialogVisible() const { return ::IsWindowVisible(m_hDialog) != FALSE; }
    // The tray icon's hidden window: a top-level WS_POPUP window of the
    // process whose class name begins with "Afx:"; null when there is none.
    HWND TrayWindow() const;
    // The visible pop-up menu ("#32768") of the process, waited for.
    HWND WaitForPopupMenu(DWORD dwTimeoutMs = 5000) const;

    // A click on a button of the dialog; fails the test when the button is
    // hidden or disabled. Returns once the program has handled it (bounded).
    void Click(int nID) const;
    // Replaces an edit's text by typing it (select all, then one character
    // at a time; an empty text is select all and Backspace).
    void Type(int nID, const std::wstring& text) const;
    std::wstring Text(int nID) const;
    bool Enabled(int nID) const;
    bool Checked(int nID) const;
    // A shell callback of the tray icon with the mouse message, sent (and
    // waited for) or posted.
    void TrayNotify(UINT uMouseMessage, bool bPost = false) const;
    // A menu command to the dialog, as the tray menu delivers it (posted).
    void Command(UINT nID) const;

    // The processes of the svnserve.exe beside the copy that are running.
    std::vector<DWORD> ServerProcesses() const { return ProcessesOfImage(ServerPath()); }
    // The command lines the stand-in beside the copy was started with (none
    // with the real server).
    std::vector<std::wstring> ServerCommandLines() const;

    ProcessBoxAnswerer& Boxes() { return *m_boxes; }

    // The main dialog of any process: for the answerer, which leaves it alone.
    static bool IsMainDialog(HWND hWnd);

private:
    std::wstring m_exeName;
    std::wstring m_folder;
    ChildProcess m_process;
    HWND m_hDialog = nullptr;
    std::unique_ptr<ProcessBoxAnswerer> m_boxes;
};

}  // namespace testsupport

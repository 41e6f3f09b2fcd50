// CDepotwardenApp: the application object. An elevated run for one
// operation (see elevation/ElevatedOperations.h) carries it out and ends, with
// no window and without the single-instance guard. Otherwise it guards
// against a second copy in the same log-on session, prepares the common
// controls and the settings location, and runs the main dialog; the program
// ends when the dialog ends.
#pragma once

#include <Afx.h>

class CDepotwardenApp : public CWinApp {
public:
    CDepotwardenApp();

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The single-instance guard's name (made local to the log-on session).
    static const wchar_t kMutexName[];

protected:
    DECLARE_MESSAGE_MAP()

private:
    int m_nExitCode;
    CHandle m_hInstanceGuard;
};

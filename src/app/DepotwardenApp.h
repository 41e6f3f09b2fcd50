// CDepotwardenApp: the application object. It guards against a second copy
// in the same log-on, prepares the common controls and the settings location,
// and runs the main dialog; the program ends when the dialog ends.
#pragma once

#include <Afx.h>

class CDepotwardenApp : public CWinApp {
public:
    CDepotwardenApp();

    BOOL InitInstance() override;

    // The single-instance guard's name (local to the log-on session).
    static const wchar_t kMutexName[];

protected:
    DECLARE_MESSAGE_MAP()
};

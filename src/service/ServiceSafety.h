// The checks a change of the service makes before the service manager is
// given a program and a root: who besides administrators may change
// svnserve.exe, the folders above it, the repository root, the folders above
// that, and each repository's hooks and db folders (a hook script runs as the
// service; the db holds what the hooks are given), and whether the service
// can see the root at all (a mapped drive, a SUBST drive or a network path).
// They run inside the operation, so that an elevated run makes them again and
// the person who approved its prompt sees the warning too. The operation
// knows no window: it asks through IServiceSafetyPrompt, which each front end
// implements (the dialog; the elevated run with a box of its own).
#pragma once

#include <Afx.h>

#include "elevation/ElevatedOperations.h"

class IServiceSafetyPrompt {
public:
    virtual ~IServiceSafetyPrompt() = default;
    // Shows the warning (the question ends it); true only when the person
    // chose to go on. The default answer is No.
    virtual bool GoOnDespite(const CString& strWarning) = 0;
};

// The prompt of a process without a window of its own (the elevated run): a
// message box with the warning icon, Yes and No, No the default.
class CMessageBoxSafetyPrompt : public IServiceSafetyPrompt {
public:
    explicit CMessageBoxSafetyPrompt(HWND hWndOwner = nullptr) : m_hWndOwner(hWndOwner) {}
    bool GoOnDespite(const CString& strWarning) override;

private:
    HWND m_hWndOwner;
};

// The warnings for this setup, each a question of its own; none: safe.
std::vector<CString> ServiceSafetyWarnings(const ServiceSetup& setup);

// Asks about each warning in turn. Done when there is none or each was
// answered Yes; otherwise ERROR_CANCELLED with no reason (the person said
// No, and nothing was changed).
ElevatedResult ConfirmServiceSafety(const ServiceSetup& setup, IServiceSafetyPrompt& prompt);

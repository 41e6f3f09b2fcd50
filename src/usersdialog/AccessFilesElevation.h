// How the users dialog has an administrator allow, once, what the user's own
// account may not do: write the access files of a root that belongs to the
// administrators (under Program Files, or set up for the service). The tray's
// front end carries it out with an elevated run of the program; the files
// themselves are then written by the dialog, so no password leaves it.
#pragma once

#include <Afx.h>

class IAccessFilesElevation {
public:
    virtual ~IAccessFilesElevation() = default;
    // Gives the user the rights to write strRoot's access files; hWndOwner
    // owns the administrator prompt. ERROR_SUCCESS once granted,
    // ERROR_CANCELLED when the prompt was declined (nothing changed), else
    // the error with a sentence in strReason.
    virtual DWORD GrantAccessFiles(HWND hWndOwner, const CString& strRoot, CString& strReason) = 0;
};

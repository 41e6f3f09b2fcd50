// Which system icon a message box shows. In a box of this process the
// control's icon handle is one of the system's; icon handles belong to the
// process that loaded them (under Wine as well), so in a box of another
// process the icon is recognised by its picture: the control's pixels on the
// screen are compared with the system icons drawn here at the same size.
#pragma once

#include <windows.h>

namespace testsupport {

// MB_ICONEXCLAMATION, MB_ICONHAND, MB_ICONQUESTION or MB_ICONASTERISK for the
// icon shown in the icon control (a Static with SS_ICON) of a message box;
// 0 when the control is missing, holds no icon, or (in another process) is
// hidden; 0xFFFFFFFF for an icon that is none of these. For another process
// it looks again for up to dwTimeoutMs while the box may still be painting.
UINT IdentifyShownIcon(HWND hIconStatic, DWORD dwTimeoutMs = 1500);

}  // namespace testsupport

// The framework layer in one include.
#pragma once

#include <windows.h>

#include "AfxString.h"
#include "AfxTypes.h"
#include "CmdTarget.h"
#include "CommandLine.h"
#include "Controls.h"
#include "DataExchange.h"
#include "Dialog.h"
#include "Dpi.h"
#include "FileDialog.h"
#include "Gdi.h"
#include "Handle.h"
#include "Menu.h"
#include "MessagePump.h"
#include "MessageMap.h"
#include "RegKey.h"
#include "RuntimeClass.h"
#include "SystemError.h"
#include "ToolTipCtrl.h"
#include "WinApp.h"
#include "Wnd.h"

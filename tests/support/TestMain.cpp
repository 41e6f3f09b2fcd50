// Main of every test program: an application object named like the real
// program, so message-box captions and the settings location are those of
// depotwarden.exe, then GoogleTest.
#include <Afx.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "TestEnvironment.h"

namespace {

class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp(L"depotwarden") {}
};

CTestApp theTestApp;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    theTestApp.m_hInstance = ::GetModuleHandleW(nullptr);
    theTestApp.InitApplicationName();
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    theTestApp.SetRegistryKey(DW_VENDOR_KEY);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// CFileDialog as the program opens it for svnserve.exe: the newer picker
// where the system has it, the older one otherwise, the filter and the
// initial name on show, and the chosen path or nothing.
#include <gtest/gtest.h>

#include <Afx.h>

#include "GuiThread.h"
#include "Printers.h"
#include "TestEnvironment.h"

using testsupport::Answer;
using testsupport::ShownDialog;
using testsupport::ShownKind;

namespace {

class FileDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_strDir = testenv::MakeTempDir(L"dw-filedialog");
        ASSERT_FALSE(m_strDir.empty());
        m_strFile = m_strDir + L"\\svnserve.exe";
        HANDLE hFile = ::CreateFileW(m_strFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        ::CloseHandle(hFile);
    }
    void TearDown() override { testenv::RemoveTree(m_strDir); }

    std::wstring m_strDir;
    std::wstring m_strFile;
};

TEST_F(FileDialogTest, ShowsTheFilterAndNameAndReturnsThePickedPath)
{
    struct Case {
        const char* pszWhat;
        BOOL bVistaStyle;  // asked for; the newer picker exists under this system
        bool bPick;
    };
    const Case kCases[] = {
        {"newer picker, a file picked", TRUE, true},
        {"newer picker, cancelled", TRUE, false},
        {"older picker, a file picked", FALSE, true},
        {"older picker, cancelled", FALSE, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        testsupport::GuiThread gui;
        gui.Answerer().Queue(c.bPick ? Answer::Pick(m_strFile) : Answer::CancelIt());
        INT_PTR nResult = 0;
        CString strPath;
        bool bUsedVistaStyle = false;
        HWND hOwner = nullptr;
        gui.Start([&] {
            CWnd main;
            main.CreateEx(0, AfxRegisterWndClass(0), L"Owner", WS_OVERLAPPED | WS_CAPTION, 0, 0, 200, 100, nullptr,
                          nullptr);
            hOwner = main.m_hWnd;
            AfxGetApp()->m_pMainWnd = &main;
            {
                CFileDialog dlg(TRUE, nullptr, L"svnserve.exe", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                L"svnserve.exe (*.exe)|svnserve.exe|", nullptr, 0, c.bVistaStyle);
                nResult = dlg.DoModal();
                strPath = dlg.GetPathName();
                bUsedVistaStyle = dlg.UsedVistaStyle();
            }
            AfxGetApp()->m_pMainWnd = nullptr;
            main.DestroyWindow();
        });
        ASSERT_TRUE(gui.Join(60000)) << "the picker was not answered";

        std::vector<ShownDialog> shown = gui.Answerer().Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, ShownKind::FilePicker);
        EXPECT_EQ(shown[0].vistaStyle, c.bVistaStyle != FALSE);
        EXPECT_EQ(bUsedVistaStyle, c.bVistaStyle != FALSE);
        EXPECT_EQ(shown[0].fileName, L"svnserve.exe");
        EXPECT_EQ(shown[0].fileTypes, L"svnserve.exe (*.exe)");
        EXPECT_EQ(shown[0].owner, hOwner);
        EXPECT_EQ(gui.Answerer().UnexpectedCount(), 0u);
        if (c.bPick) {
            EXPECT_EQ(nResult, IDOK);
            EXPECT_EQ(_wcsicmp(strPath, m_strFile.c_str()), 0) << testing::PrintToString(strPath);
        } else {
            EXPECT_EQ(nResult, IDCANCEL);
            EXPECT_TRUE(strPath.IsEmpty());
        }
    }
}

}  // namespace

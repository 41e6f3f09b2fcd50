// The repository root: the folder picker behind "..." (and behind Enter in
// either edit), and the root edit's change handler, which keeps Start
// disabled while the root is empty. Nothing here stores the root.
#include <gtest/gtest.h>

#include <objbase.h>

#include "StartupFixture.h"
#include "TestEnvironment.h"

using namespace testsupport;

namespace {

constexpr wchar_t kSelectRoot[] = L"Please select directory of Subversion repository root.";

// The apartment the GUI thread is in while a box of its own comes up: what
// CoInitializeEx for a single-threaded one says there (S_FALSE: one is in
// place already; S_OK: none was).
HHOOK g_hApartmentHook = nullptr;
HRESULT g_hrWhileBoxShown = E_PENDING;

LRESULT CALLBACK ApartmentHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HCBT_ACTIVATE && g_hrWhileBoxShown == E_PENDING) {
        wchar_t szClass[16] = {};
        ::GetClassNameW(reinterpret_cast<HWND>(wParam), szClass, 16);
        if (lstrcmpW(szClass, L"#32770") == 0) {
            g_hrWhileBoxShown = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (SUCCEEDED(g_hrWhileBoxShown)) ::CoUninitialize();
        }
    }
    return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
}

class RepositoryRootTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        m_folder = testenv::MakeTempDir(L"picked");
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override
    {
        StartupTest::TearDown();
        testenv::RemoveTree(m_folder);
    }

    CString Member()
    {
        CString value;
        OnGui([&](TestDepotwardenDlg& dlg) { value = dlg.RepositoryRoot(); });
        return value;
    }
    CString LastPicked()
    {
        CString value;
        OnGui([&](TestDepotwardenDlg& dlg) { value = dlg.LastPickedFolder(); });
        return value;
    }
    // What CoInitializeEx for a multi-threaded apartment says on the GUI
    // thread: S_OK when that thread is in no apartment.
    HRESULT GuiThreadApartmentProbe()
    {
        HRESULT hr = E_FAIL;
        OnGui([&](TestDepotwardenDlg&) {
            hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (SUCCEEDED(hr)) ::CoUninitialize();
        });
        return hr;
    }
    // Empties the root by deleting its characters; the handler's message is answered.
    void DeleteRoot()
    {
        Expect(Answer::Press(IDOK));
        Backspace(Item(IDC_REPOSITORY), static_cast<int>(Text(IDC_REPOSITORY).size()));
        m_gui.Flush();
    }

    std::wstring m_folder;
};

TEST_F(RepositoryRootTest, APickedFolderReplacesTheTextAndEnablesStart)
{
    StoreSetting(settings::kRepositoryPath, L"C:\\Stored");
    StartDialog();
    ASSERT_EQ(S_OK, GuiThreadApartmentProbe()) << "the dialog's thread starts without COM";
    Type(IDC_REPOSITORY, L"typed");
    DeleteRoot();
    ASSERT_FALSE(Enabled(IDC_START));
    Answerer().ClearShown();

    g_hrWhileBoxShown = E_PENDING;
    OnGui([](TestDepotwardenDlg&) {
        g_hApartmentHook = ::SetWindowsHookExW(WH_CBT, &ApartmentHook, nullptr, ::GetCurrentThreadId());
    });
    Expect(Answer::Pick(m_folder));
    Click(IDC_BROWSE);
    OnGui([](TestDepotwardenDlg&) { ::UnhookWindowsHookEx(g_hApartmentHook); });

    // The picker of the newer style ran in a single-threaded apartment.
    EXPECT_EQ(S_FALSE, g_hrWhileBoxShown);
    std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(static_cast<int>(ShownKind::FolderPicker), static_cast<int>(shown[0].kind)) << Describe(shown[0]).c_str();
    EXPECT_EQ(Dlg(), shown[0].owner);
    EXPECT_EQ(m_folder, Text(IDC_REPOSITORY));
    EXPECT_EQ(m_folder, Member().Str());
    EXPECT_EQ(m_folder, LastPicked().Str());
    EXPECT_TRUE(Enabled(IDC_START));
    // The picker's apartment was the call's own and is gone again.
    EXPECT_EQ(S_OK, GuiThreadApartmentProbe());
    // Not stored until Start, a run-mode click or an autostart change.
    ExpectStoredText(settings::kRepositoryPath, L"C:\\Stored");

    // Typed text is replaced as well.
    Type(IDC_REPOSITORY, L"other");
    Expect(Answer::Pick(m_folder));
    Click(IDC_BROWSE);
    EXPECT_EQ(m_folder, Text(IDC_REPOSITORY));
    EXPECT_EQ(m_folder, Member().Str());
    EXPECT_EQ(2u, Shown().size()) << "no message for the program's own change of the text";
}

TEST_F(RepositoryRootTest, CancellingThePickerChangesNothing)
{
    StartDialog();
    Expect(Answer::Pick(m_folder));
    Click(IDC_BROWSE);
    ASSERT_EQ(m_folder, LastPicked().Str());

    // Columns: how the root is left before the picker, and Start then.
    for (bool bEmpty : {false, true}) {
        SCOPED_TRACE(bEmpty ? "empty root" : "typed root");
        if (bEmpty) {
            DeleteRoot();
        } else {
            Type(IDC_REPOSITORY, L"C:\\typed");
        }
        const bool bStartBefore = Enabled(IDC_START);
        ASSERT_EQ(!bEmpty, bStartBefore);
        Answerer().ClearShown();

        Expect(Answer::CancelIt());
        Click(IDC_BROWSE);

        ASSERT_EQ(1u, Shown().size());
        EXPECT_EQ(static_cast<int>(ShownKind::FolderPicker), static_cast<int>(Shown()[0].kind));
        const std::wstring expected = bEmpty ? L"" : L"C:\\typed";
        EXPECT_EQ(expected, Text(IDC_REPOSITORY));
        EXPECT_EQ(expected, Member().Str());
        EXPECT_EQ(m_folder, LastPicked().Str());
        EXPECT_EQ(bStartBefore, Enabled(IDC_START));
    }
}

TEST_F(RepositoryRootTest, EditsKeepTheMemberAndStartInStep)
{
    StoreSetting(settings::kRepositoryPath, L"C:\\r");
    StartDialog();
    ASSERT_TRUE(Enabled(IDC_START));

    // Each edit as a person makes it, then the root, whether the message
    // came and whether Start is enabled afterwards.
    struct Step {
        const char* name;
        void (*act)(HWND hEdit);
        const wchar_t* root;
        bool bMessage;
    };
    const Step steps[] = {
        {"delete the last character but one", [](HWND h) { Backspace(h, 3); }, L"C", false},
        {"delete the last character", [](HWND h) { Backspace(h, 1); }, L"", true},
        {"type one character", [](HWND h) { TypeMore(h, L"D"); }, L"D", false},
        {"cut the whole text", [](HWND h) {
             ::SendMessageW(h, EM_SETSEL, 0, -1);
             ::SendMessageW(h, WM_CUT, 0, 0);
         }, L"", true},
        {"undo the cut", [](HWND h) { ::SendMessageW(h, WM_UNDO, 0, 0); }, L"D", false},
        {"type over the whole text", [](HWND h) { TypeText(h, L"E:\\new"); }, L"E:\\new", false},
        {"paste over the whole text", [](HWND h) { PasteText(h, L"F:\\pasted"); }, L"F:\\pasted", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Answerer().ClearShown();
        if (step.bMessage) Expect(Answer::Press(IDOK));
        step.act(Item(IDC_REPOSITORY));
        m_gui.Flush();

        EXPECT_EQ(std::wstring(step.root), Text(IDC_REPOSITORY));
        EXPECT_EQ(std::wstring(step.root), Member().Str());
        std::vector<ShownDialog> shown = Shown();
        ASSERT_EQ(step.bMessage ? 1u : 0u, shown.size()) << (shown.empty() ? L"" : Describe(shown[0]).c_str());
        if (step.bMessage) ExpectMessageBox(shown[0], kSelectRoot, L"depotwarden", 0, Dlg());
        EXPECT_EQ(!step.bMessage, Enabled(IDC_START));
    }
    ExpectStoredText(settings::kRepositoryPath, L"C:\\r");
}

TEST_F(RepositoryRootTest, EnterInEitherEditOpensThePicker)
{
    StartDialog();
    for (int nID : {IDC_REPOSITORY, IDC_PORT}) {
        SCOPED_TRACE(testing::Message() << "edit " << nID);
        Answerer().ClearShown();
        Expect(Answer::Pick(m_folder));
        OnGui([&](TestDepotwardenDlg& dlg) { ::SetFocus(::GetDlgItem(dlg.m_hWnd, nID)); });
        PressKey(Item(nID), VK_RETURN);
        ASSERT_TRUE(WaitUntil([this] { return Shown().size() == 1; }, 10000)) << "no picker";
        m_gui.Flush();
        EXPECT_EQ(static_cast<int>(ShownKind::FolderPicker), static_cast<int>(Shown()[0].kind));
        EXPECT_TRUE(WaitUntil([&] { return Text(IDC_REPOSITORY) == m_folder; }, 10000));
        Type(IDC_REPOSITORY, L"reset");
    }
}

}  // namespace

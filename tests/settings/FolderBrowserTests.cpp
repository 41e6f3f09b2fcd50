#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "TestEnvironment.h"
#include "settings/FolderBrowser.h"

// The picker is answered from a second thread. Wine's picker takes the folder
// from its tree's selection, not from the text of its edit box, so the tests
// select with BFFM_SETSELECTIONW (a pointer, hence same process only) and
// then send IDOK or IDCANCEL.

namespace {

constexpr UINT kPickerFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;

enum class Apartment { None, SingleThreaded, MultiThreaded };

struct PickerRun {
    int result = -1;
    std::wstring path;
    HRESULT hrProbe = E_FAIL;  // CoInitializeEx(MULTITHREADED) afterwards, see RunPicker
    bool answered = false;
};

struct FindData {
    HWND hWnd;
};

BOOL CALLBACK FindPickerProc(HWND hWnd, LPARAM lParam)
{
    wchar_t className[32] = {};
    ::GetClassNameW(hWnd, className, 32);
    if (wcscmp(className, L"#32770") == 0 && ::IsWindowVisible(hWnd)) {
        reinterpret_cast<FindData*>(lParam)->hWnd = hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForPicker(DWORD dwThreadId)
{
    for (int i = 0; i < 200; ++i) {
        FindData data = {nullptr};
        ::EnumThreadWindows(dwThreadId, &FindPickerProc, reinterpret_cast<LPARAM>(&data));
        if (data.hWnd != nullptr) return data.hWnd;
        ::Sleep(50);
    }
    return nullptr;
}

// Runs Browse on a thread of its own that first enters the given apartment,
// while this thread answers the picker. Afterwards the thread undoes its own
// initialisation (a multi-threaded one is kept) and records what
// CoInitializeEx(COINIT_MULTITHREADED) says: S_OK when no apartment was left
// behind, S_FALSE when the thread's own multi-threaded one is still in place.
PickerRun RunPicker(Apartment apartment, const std::function<void(HWND)>& answer)
{
    PickerRun run;
    std::atomic<DWORD> browsingThread{0};
    std::thread worker([&] {
        if (apartment == Apartment::SingleThreaded) ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (apartment == Apartment::MultiThreaded) ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        browsingThread = ::GetCurrentThreadId();

        CFolderBrowser browser;
        browser.m_ulFlags = kPickerFlags;
        CString path = L"unchanged";
        run.result = browser.Browse(nullptr, path);
        run.path = path.Str();

        if (apartment == Apartment::SingleThreaded) ::CoUninitialize();
        run.hrProbe = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(run.hrProbe)) ::CoUninitialize();
        if (apartment == Apartment::MultiThreaded) ::CoUninitialize();
    });

    while (browsingThread == 0) ::Sleep(10);
    HWND hPicker = WaitForPicker(browsingThread);
    if (hPicker != nullptr) {
        answer(hPicker);
        run.answered = true;
    }
    worker.join();
    return run;
}

// Selects the folder in the picker's tree and accepts it. The tree fills
// after the window shows, so the selection is repeated until the picker's
// edit box names the folder.
void SelectAndAccept(HWND hPicker, const std::wstring& folder)
{
    const std::wstring leaf = folder.substr(folder.find_last_of(L'\\') + 1);
    HWND hEdit = ::FindWindowExW(hPicker, nullptr, L"Edit", nullptr);
    for (int i = 0; i < 50; ++i) {
        ::SendMessageW(hPicker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
        wchar_t text[MAX_PATH] = {};
        ::GetWindowTextW(hEdit, text, MAX_PATH);
        if (lstrcmpiW(text, leaf.c_str()) == 0) break;
        ::Sleep(100);
    }
    ::SendMessageW(hPicker, WM_COMMAND, IDOK, 0);
}

class FolderBrowserTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testenv::MakeTempDir(L"dw-picker");
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override { testenv::RemoveTree(m_folder); }

    std::wstring m_folder;
};

TEST_F(FolderBrowserTest, CancelLeavesPathAlone)
{
    PickerRun run = RunPicker(Apartment::None, [](HWND hPicker) { ::SendMessageW(hPicker, WM_COMMAND, IDCANCEL, 0); });
    ASSERT_TRUE(run.answered);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(L"unchanged", run.path);
}

TEST_F(FolderBrowserTest, ItemWithoutFileSystemPathGivesOne)
{
    PickerRun run = RunPicker(Apartment::None, [](HWND hPicker) {
        LPITEMIDLIST pidlDrives = nullptr;
        ASSERT_EQ(S_OK, ::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &pidlDrives));
        ::SendMessageW(hPicker, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(pidlDrives));
        // The picker disables OK for "My Computer"; the command still reaches it.
        ::SendMessageW(hPicker, WM_COMMAND, IDOK, 0);
        ::CoTaskMemFree(pidlDrives);
    });
    ASSERT_TRUE(run.answered);
    EXPECT_EQ(1, run.result);
}

struct ApartmentCase {
    const char* name;
    Apartment apartment;
    HRESULT hrProbe;
};

// Names the case in test listings.
void PrintTo(const ApartmentCase& c, std::ostream* os) { *os << c.name; }

class FolderBrowserApartmentTest : public FolderBrowserTest, public testing::WithParamInterface<ApartmentCase> {};

TEST_P(FolderBrowserApartmentTest, GivesChosenFolderAndLeavesApartmentAsItWas)
{
    const ApartmentCase& c = GetParam();
    PickerRun run = RunPicker(c.apartment, [&](HWND hPicker) { SelectAndAccept(hPicker, m_folder); });
    ASSERT_TRUE(run.answered);
    EXPECT_EQ(2, run.result);
    EXPECT_EQ(0, lstrcmpiW(m_folder.c_str(), run.path.c_str())) << std::string(run.path.begin(), run.path.end());
    EXPECT_EQ(c.hrProbe, run.hrProbe);
}

const ApartmentCase kApartmentCases[] = {
    // Its own single-threaded apartment is ended again.
    {"NoneBefore", Apartment::None, S_OK},
    // S_FALSE from its initialisation is balanced too: one uninitialisation
    // by the thread itself then ends the apartment.
    {"SingleThreadedBefore", Apartment::SingleThreaded, S_OK},
    // Another apartment model already chosen is neither changed nor ended.
    {"MultiThreadedBefore", Apartment::MultiThreaded, S_FALSE},
};

INSTANTIATE_TEST_SUITE_P(Cases, FolderBrowserApartmentTest, testing::ValuesIn(kApartmentCases),
                         [](const testing::TestParamInfo<ApartmentCase>& info) { return std::string(info.param.name); });

}  // namespace

// Putting a text on the clipboard, read back the way another program reads
// it, and the clipboard held open by someone else.
#include "LogTestSupport.h"

#include "common/ClipboardText.h"

#include <thread>

namespace {

// A hidden top-level window of the calling thread, to own the clipboard.
class CWindow {
public:
    CWindow()
        : m_hWnd(::CreateWindowExW(0, L"STATIC", L"clipboard owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr))
    {
    }
    ~CWindow() { ::DestroyWindow(m_hWnd); }
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;
    HWND Handle() const { return m_hWnd; }

private:
    HWND m_hWnd;
};

// The clipboard's CF_UNICODETEXT, or "<none>".
std::wstring ClipboardText()
{
    if (!::OpenClipboard(nullptr)) return L"<not opened>";
    std::wstring text = L"<none>";
    HANDLE hData = ::GetClipboardData(CF_UNICODETEXT);
    if (hData) {
        const wchar_t* pText = static_cast<const wchar_t*>(::GlobalLock(hData));
        if (pText) text = pText;
        ::GlobalUnlock(hData);
    }
    ::CloseClipboard();
    return text;
}

TEST(CopyTextToClipboard, ClipboardHoldsTheText)
{
    CWindow owner;
    ASSERT_NE(nullptr, owner.Handle());
    for (const wchar_t* text : {L"svn://build01.example.com:3691/project", L"svn://host/caf%C3%A9 \u4ed3\u5e93", L""}) {
        CString strProblem;
        ASSERT_TRUE(CopyTextToClipboard(owner.Handle(), text, strProblem)) << strProblem.Str();
        EXPECT_TRUE(strProblem.IsEmpty());
        EXPECT_EQ(std::wstring(text), ClipboardText());
        EXPECT_EQ(owner.Handle(), ::GetClipboardOwner());
    }
}

TEST(CopyTextToClipboard, ClipboardHeldByAnotherWindowIsReported)
{
    CWindow owner;
    CString strProblem;
    ASSERT_TRUE(CopyTextToClipboard(owner.Handle(), L"before", strProblem));

    // Another thread's window opens the clipboard and keeps it open.
    CHandle opened(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    bool bHolderOpened = false;
    std::thread holder([&] {
        CWindow other;
        bHolderOpened = ::OpenClipboard(other.Handle()) != FALSE;
        ::SetEvent(opened);
        ::WaitForSingleObject(release, 20000);
        if (bHolderOpened) ::CloseClipboard();
    });
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(opened, 20000));
    EXPECT_TRUE(bHolderOpened);

    EXPECT_FALSE(CopyTextToClipboard(owner.Handle(), L"svn://host/", strProblem));
    EXPECT_EQ(L"The clipboard is in use by another program. Try again in a moment.", strProblem.Str());

    ::SetEvent(release);
    holder.join();
    EXPECT_EQ(L"before", ClipboardText());
    EXPECT_TRUE(CopyTextToClipboard(owner.Handle(), L"svn://host/", strProblem)) << strProblem.Str();
    EXPECT_EQ(L"svn://host/", ClipboardText());
}

}  // namespace

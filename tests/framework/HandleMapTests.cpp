// The per-thread handle maps: temporary wrappers made by FromHandle stand for
// a window until idle time and never destroy it, and a thread that ends with
// wrappers still in its maps (no idle time came) ends cleanly.
#include <gtest/gtest.h>

#include <Afx.h>

#include <thread>

namespace {

// Every heap of the process is consistent.
bool HeapsAreValid()
{
    HANDLE heaps[256];
    DWORD n = ::GetProcessHeaps(256, heaps);
    for (DWORD i = 0; i < n && i < 256; ++i) {
        if (!::HeapValidate(heaps[i], 0, nullptr)) return false;
    }
    return true;
}

HWND MakeWindow(const wchar_t* pszTitle)
{
    return ::CreateWindowExW(0, L"STATIC", pszTitle, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

// What a GUI thread leaves behind when it ends right after its work: wrappers
// for its own windows (one of them already destroyed), for a window of
// another thread, a temporary menu, and the entry of a permanent object that
// outlives the thread.
struct ThreadWork {
    HWND hForeign;
    CWnd* pPermanent;
};

void LeaveWrappersBehind(const ThreadWork& work)
{
    HWND hForeign = work.hForeign;
    HWND hOwn = MakeWindow(L"own");
    HWND hGone = MakeWindow(L"gone");
    CWnd* pOwn = CWnd::FromHandle(hOwn);
    CWnd* pGone = CWnd::FromHandle(hGone);
    CWnd* pForeign = CWnd::FromHandle(hForeign);
    CWnd* pDesktop = CWnd::FromHandle(::GetDesktopWindow());
    CMenu* pMenu = CWnd::FromHandle(hOwn)->GetSystemMenu(FALSE);
    (void)pMenu;
    ::DestroyWindow(hGone);
    EXPECT_TRUE(work.pPermanent->Attach(MakeWindow(L"permanent")));
    EXPECT_TRUE(pOwn != nullptr && pGone != nullptr && pForeign != nullptr && pDesktop != nullptr);
    EXPECT_EQ(pForeign->m_hWnd, hForeign);
    EXPECT_EQ(CWnd::FromHandlePermanent(hForeign), nullptr);
    // No AfxDeleteTempMaps: the thread ends now.
}

DWORD WINAPI WrapperThread(LPVOID pWork)
{
    LeaveWrappersBehind(*static_cast<const ThreadWork*>(pWork));
    return 0x600D;
}

TEST(HandleMapTest, ThreadsEndingWithTemporaryWrappersEndCleanly)
{
    HWND hForeign = MakeWindow(L"foreign");
    ASSERT_NE(hForeign, nullptr);

    CWnd permanentOfStdThread;
    ThreadWork work = {hForeign, &permanentOfStdThread};
    std::thread([&work] { LeaveWrappersBehind(work); }).join();

    CWnd permanentOfWin32Thread;
    work.pPermanent = &permanentOfWin32Thread;
    HANDLE hThread = ::CreateThread(nullptr, 0, &WrapperThread, &work, 0, nullptr);
    ASSERT_NE(hThread, nullptr);
    ASSERT_EQ(::WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
    DWORD dwExitCode = 0;
    ::GetExitCodeThread(hThread, &dwExitCode);
    ::CloseHandle(hThread);
    EXPECT_EQ(dwExitCode, 0x600Du);

    EXPECT_TRUE(::IsWindow(hForeign)) << "a temporary wrapper destroyed the window it stood for";
    EXPECT_TRUE(HeapsAreValid());
    ::DestroyWindow(hForeign);

    // The permanent objects' windows ended with their threads; the objects
    // are let go of here, on another thread.
    EXPECT_FALSE(::IsWindow(permanentOfStdThread.Detach()));
    EXPECT_FALSE(::IsWindow(permanentOfWin32Thread.Detach()));
}

TEST(HandleMapTest, TemporaryWrappersLastUntilIdleTimeAndLeaveTheWindow)
{
    HWND hWnd = MakeWindow(L"wrapped");
    ASSERT_NE(hWnd, nullptr);
    CWnd* pFirst = CWnd::FromHandle(hWnd);
    EXPECT_EQ(CWnd::FromHandle(hWnd), pFirst) << "one wrapper per window until idle time";
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);

    CDialog::OnIdleTime();
    EXPECT_TRUE(::IsWindow(hWnd));

    // A permanent object takes precedence over wrappers.
    CWnd permanent;
    ASSERT_TRUE(permanent.Attach(hWnd));
    EXPECT_EQ(CWnd::FromHandle(hWnd), &permanent);
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), &permanent);
    EXPECT_EQ(permanent.Detach(), hWnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
    ::DestroyWindow(hWnd);
}

}  // namespace

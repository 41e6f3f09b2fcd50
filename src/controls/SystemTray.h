// CSystemTray: one icon with a tip text in the notification area. Its hidden
// window receives the shell's callback messages: a right-button release shows
// the pop-up menu (the resource numbered like the icon id, first sub-menu), a
// left double-click runs the menu's default command.
//
// The icon survives the shell: when the shell rebuilds the notification area
// (Explorer restarted, "TaskbarCreated") the icon is added again with its
// current picture and tip, also in an elevated process, which lets that
// message and the icon's callback message through UIPI. When the shell
// refuses the first addition (at log-on Explorer may not be ready yet), the
// window still exists and the addition is retried on "TaskbarCreated" and on
// a timer (every 2 s for 2 minutes), without holding back the caller; the
// picture and tip set meanwhile are those the icon appears with.
#pragma once

#include <Afx.h>
#include <shellapi.h>

#include <functional>

class CSystemTray : public CWnd {
    DECLARE_DYNAMIC(CSystemTray)

public:
    // The longest tip the record holds, terminator excluded.
    static const int kMaxTipLength = 127;

    CSystemTray();
    ~CSystemTray() override;

    // Makes the hidden window and asks the shell for the icon. TRUE when the
    // window exists, whether or not the shell took the icon yet (see
    // IsIconAdded); FALSE only when there is no window (or no shell with a
    // notification area, before Windows 95's).
    BOOL Create(CWnd* pParent, UINT uCallbackMessage, LPCWSTR szTip, HICON hIcon, UINT uID);
    BOOL SetTipText(LPCWSTR szTip);
    BOOL SetIcon(HICON hIcon);
    // The icon resource at the system's small-icon size (shared handle).
    BOOL SetIcon(UINT nIDResource);
    // Picture and tip in one message to the shell; what is unchanged is not
    // sent again.
    BOOL SetIconAndTip(UINT nIDResource, LPCWSTR szTip);
    // Removes the icon for good: it does not come back on "TaskbarCreated".
    void RemoveIcon();
    BOOL SetDefaultMenuItem(UINT uItem, BOOL bByPos);
    // Called with the pop-up menu before it shows, for items whose text
    // changes (the last backup's line).
    void SetMenuPreparer(std::function<void(HMENU)> fnPrepare) { m_fnPrepareMenu = std::move(fnPrepare); }

    // A balloon notification on the shown icon; nInfoFlags is NIIF_INFO,
    // NIIF_WARNING or NIIF_ERROR. Texts longer than the record holds are cut.
    BOOL ShowBalloon(LPCWSTR szTitle, LPCWSTR szText, DWORD nInfoFlags);
    // The same, and a click on the balloon sends the command nClickCommand
    // to the main window (the plain form's balloon sends none).
    BOOL ShowBalloon(LPCWSTR szTitle, LPCWSTR szText, DWORD nInfoFlags, UINT nClickCommand);
    UINT BalloonClickCommand() const { return m_nBalloonCommand; }

    virtual LRESULT OnTrayIconEvent(WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // State, for the dialog and tests. IsIconAdded: the shell shows the icon
    // now (while it does not, SetTipText, SetIcon and ShowBalloon return
    // FALSE; the tip and picture are kept for when it does).
    BOOL IsIconAdded() const { return m_bIconAdded; }
    BOOL IsAddPending() const { return m_bIconWanted && !m_bIconAdded; }
    const NOTIFYICONDATAW& IconData() const { return m_nid; }
    UINT DefaultMenuItem() const { return m_uDefaultItem; }
    BOOL DefaultByPosition() const { return m_bDefaultByPosition; }

    // Tests: how a refused first addition is retried (before Create).
    void SetAddRetry(UINT uIntervalMs, UINT nAttempts);

    // What the icon is handed to; tests replace it to play the shell.
    typedef BOOL(WINAPI* NotifyIconProc)(DWORD dwMessage, PNOTIFYICONDATAW pData);
    static NotifyIconProc s_pfnNotifyIcon;

    // The UIPI filter functions (Windows 7: per window; Vista: per process);
    // null members where the system has none. Tests replace them.
    typedef BOOL(WINAPI* MessageFilterExProc)(HWND hWnd, UINT uMessage, DWORD dwAction, void* pChangeFilter);
    typedef BOOL(WINAPI* MessageFilterProc)(UINT uMessage, DWORD dwFlag);
    struct MessageFilters {
        MessageFilterExProc pfnFilterEx;
        MessageFilterProc pfnFilter;
    };
    static MessageFilters SystemMessageFilters();
    static const MessageFilters* s_pMessageFilters;  // null: the system's

private:
    // NIM_MODIFY of these fields of the record; FALSE while the shell has no icon.
    BOOL Modify(UINT uFlags);
    // Puts the icon back with its current picture and tip after the shell
    // announced a new notification area, or adds it for the first time when
    // that had failed.
    void OnTaskbarCreated();
    // NIM_ADD with the current picture and tip; a shell that already has the
    // icon (an addition that timed out but took effect) counts as success.
    BOOL TryAddIcon();
    void StartAddRetry();
    void StopAddRetry();
    void OnAddRetryTimer();
    // Lets the shell's messages reach the windows in an elevated process.
    void AllowShellMessages();

    BOOL m_bIconAdded;
    BOOL m_bIconWanted;   // Create called and RemoveIcon not
    UINT m_uRetryIntervalMs;
    UINT m_nRetryAttempts;
    UINT m_nRetriesLeft;
    BOOL m_bRetrying;     // the retry timer runs
    NOTIFYICONDATAW m_nid;
    UINT m_uDefaultItem;
    UINT m_nBalloonCommand = 0;  // sent on a click on the balloon shown last
    std::function<void(HMENU)> m_fnPrepareMenu;
    BOOL m_bDefaultByPosition;
};

// CSystemTray: one icon with a tip text in the notification area. Its hidden
// window receives the shell's callback messages: a right-button release shows
// the pop-up menu (the resource numbered like the icon id, first sub-menu), a
// left double-click runs the menu's default command. When the shell rebuilds
// the notification area (Explorer restarted) the icon is added again.
#pragma once

#include <Afx.h>
#include <shellapi.h>

class CSystemTray : public CWnd {
    DECLARE_DYNAMIC(CSystemTray)

public:
    // The longest tip the record holds, terminator excluded.
    static const int kMaxTipLength = 127;

    CSystemTray();
    ~CSystemTray() override;

    BOOL Create(CWnd* pParent, UINT uCallbackMessage, LPCWSTR szTip, HICON hIcon, UINT uID);
    BOOL SetTipText(LPCWSTR szTip);
    BOOL SetIcon(HICON hIcon);
    // The icon resource at the system's small-icon size (shared handle).
    BOOL SetIcon(UINT nIDResource);
    void RemoveIcon();
    BOOL SetDefaultMenuItem(UINT uItem, BOOL bByPos);

    // A balloon notification on the shown icon; nInfoFlags is NIIF_INFO,
    // NIIF_WARNING or NIIF_ERROR. Texts longer than the record holds are cut.
    BOOL ShowBalloon(LPCWSTR szTitle, LPCWSTR szText, DWORD nInfoFlags);

    virtual LRESULT OnTrayIconEvent(WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // State, for the dialog and tests.
    BOOL IsIconAdded() const { return m_bIconAdded; }
    const NOTIFYICONDATAW& IconData() const { return m_nid; }
    UINT DefaultMenuItem() const { return m_uDefaultItem; }
    BOOL DefaultByPosition() const { return m_bDefaultByPosition; }

private:
    // Puts the icon back with its current picture and tip after the shell
    // announced a new notification area.
    void OnTaskbarCreated();

    BOOL m_bIconAdded;
    NOTIFYICONDATAW m_nid;
    UINT m_uDefaultItem;
    BOOL m_bDefaultByPosition;
};

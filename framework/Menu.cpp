#include "Menu.h"

#include <memory>
#include <unordered_map>

#include "ThreadLocal.h"
#include "WinApp.h"

namespace {
// Per thread, like the window maps (see ThreadLocal.h for why not thread_local).
struct TemporaryMenus {
    std::unordered_map<HMENU, std::unique_ptr<CMenu>> menus;
};
const CThreadLocal<TemporaryMenus> g_temporaryMenus;
}

CMenu::~CMenu()
{
    // Owned menus are released explicitly (DestroyMenu); a menu attached to a
    // window is destroyed with the window.
    m_hMenu = nullptr;
}

CMenu* CMenu::FromHandle(HMENU hMenu)
{
    if (hMenu == nullptr) return nullptr;
    auto& slot = g_temporaryMenus.Get().menus[hMenu];
    if (!slot) {
        slot.reset(new CMenu);
        slot->m_hMenu = hMenu;
        slot->m_bTemporary = true;
    }
    return slot.get();
}

void AfxDeleteTempMenuMap()
{
    if (TemporaryMenus* pMenus = g_temporaryMenus.Peek()) pMenus->menus.clear();
}

BOOL CMenu::Attach(HMENU hMenu)
{
    if (m_hMenu != nullptr || hMenu == nullptr) return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}

BOOL CMenu::LoadMenu(UINT nIDResource)
{
    if (m_hMenu != nullptr) return FALSE;
    m_hMenu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
    return m_hMenu != nullptr;
}

BOOL CMenu::DestroyMenu()
{
    if (m_hMenu == nullptr) return FALSE;
    BOOL bResult = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    return bResult;
}

CMenu* CMenu::GetSubMenu(int nPos) const
{
    return FromHandle(::GetSubMenu(m_hMenu, nPos));
}

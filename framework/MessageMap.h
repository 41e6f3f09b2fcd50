// Message maps: static tables that bind window messages and control
// notifications to member functions. Each entry carries a small thunk, made
// from a template, that casts the target back to the class that declared the
// map and calls the member with the right argument unpacking. Maps chain to
// their base class's map, so a derived class overrides by listing an entry.
#pragma once

#include <windows.h>
#include "AfxTypes.h"

class CCmdTarget;

typedef LRESULT (*AFX_PMSGTHUNK)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;                   // window message; WM_COMMAND for command entries
    UINT nCode;                      // notification code of a WM_COMMAND entry
    UINT nID;                        // first command or control id of a WM_COMMAND entry
    UINT nLastID;                    // last id of the range
    const UINT* pnRegisteredMessage; // message number held in a variable (registered messages)
    AFX_PMSGTHUNK pfn;               // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace afx {

template <class T, auto F>
LRESULT CallVoid(CCmdTarget* p, WPARAM, LPARAM)
{
    (static_cast<T*>(p)->*F)();
    return 0;
}

template <class T, auto F>
LRESULT CallWParamLParam(CCmdTarget* p, WPARAM w, LPARAM l)
{
    return (static_cast<T*>(p)->*F)(w, l);
}

template <class T, auto F>
LRESULT CallSysCommand(CCmdTarget* p, WPARAM w, LPARAM l)
{
    (static_cast<T*>(p)->*F)(static_cast<UINT>(w), l);
    return 0;
}

template <class T, auto F>
LRESULT CallQueryDragIcon(CCmdTarget* p, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>((static_cast<T*>(p)->*F)());
}

template <class T, auto F>
LRESULT CallMouse(CCmdTarget* p, WPARAM w, LPARAM l)
{
    (static_cast<T*>(p)->*F)(static_cast<UINT>(w), CPoint(l));
    return 0;
}

template <class T, auto F>
LRESULT CallTimer(CCmdTarget* p, WPARAM w, LPARAM)
{
    (static_cast<T*>(p)->*F)(static_cast<UINT_PTR>(w));
    return 0;
}

}  // namespace afx

#define DECLARE_MESSAGE_MAP()                                   \
protected:                                                      \
    static const AFX_MSGMAP* GetThisMessageMap();               \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
    const AFX_MSGMAP* theClass::GetMessageMap() const                           \
    {                                                                           \
        return GetThisMessageMap();                                             \
    }                                                                           \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                             \
    {                                                                           \
        typedef theClass ThisClass [[maybe_unused]];                            \
        typedef baseClass TheBaseClass;                                         \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                       \
            {0, 0, 0, 0, nullptr, nullptr}};                                    \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, \
                                              &_messageEntries[0]};             \
        return &messageMap;                                                     \
    }

// Command and notification entries (WM_COMMAND). Menu commands arrive with
// code 0, the same code as BN_CLICKED.
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, &afx::CallVoid<ThisClass, memberFxn>},
#define ON_CONTROL(code, id, memberFxn) \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, &afx::CallVoid<ThisClass, memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)

// Window message entries.
#define ON_MESSAGE(message, memberFxn) \
    {static_cast<UINT>(message), 0, 0, 0, nullptr, &afx::CallWParamLParam<ThisClass, memberFxn>},
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
    {0, 0, 0, 0, &(nMessageVariable), &afx::CallWParamLParam<ThisClass, memberFxn>},
#define ON_WM_PAINT() \
    {WM_PAINT, 0, 0, 0, nullptr, &afx::CallVoid<ThisClass, &ThisClass::OnPaint>},
#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, 0, 0, nullptr, &afx::CallSysCommand<ThisClass, &ThisClass::OnSysCommand>},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, 0, nullptr, &afx::CallQueryDragIcon<ThisClass, &ThisClass::OnQueryDragIcon>},
#define ON_WM_MOUSEMOVE() \
    {WM_MOUSEMOVE, 0, 0, 0, nullptr, &afx::CallMouse<ThisClass, &ThisClass::OnMouseMove>},
#define ON_WM_LBUTTONDOWN() \
    {WM_LBUTTONDOWN, 0, 0, 0, nullptr, &afx::CallMouse<ThisClass, &ThisClass::OnLButtonDown>},
#define ON_WM_LBUTTONUP() \
    {WM_LBUTTONUP, 0, 0, 0, nullptr, &afx::CallMouse<ThisClass, &ThisClass::OnLButtonUp>},
#define ON_WM_LBUTTONDBLCLK() \
    {WM_LBUTTONDBLCLK, 0, 0, 0, nullptr, &afx::CallMouse<ThisClass, &ThisClass::OnLButtonDblClk>},
#define ON_WM_TIMER() \
    {WM_TIMER, 0, 0, 0, nullptr, &afx::CallTimer<ThisClass, &ThisClass::OnTimer>},

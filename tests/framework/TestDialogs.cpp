#include "TestDialogs.h"

namespace fwtest {

namespace {
constexpr size_t kItemCountIndex = 4;  // WORD index of cdit, after style and extended style
}

DialogTemplate::DialogTemplate(DWORD dwStyle, short cx, short cy, const wchar_t* pszCaption)
{
    Dword(dwStyle | DS_SETFONT);
    Dword(0);  // extended style
    Word(0);   // number of items, counted by Add
    Word(0);   // x
    Word(0);   // y
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(pszCaption);
    Word(8);
    Text(L"MS Shell Dlg");
}

DialogTemplate& DialogTemplate::Add(WORD nId, WORD nClassOrdinal, DWORD dwStyle, const wchar_t* pszText, short x,
                                    short y, short cx, short cy)
{
    AlignDword();
    Dword(WS_CHILD | WS_VISIBLE | dwStyle);
    Dword(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(nId);
    Word(0xFFFF);
    Word(nClassOrdinal);
    Text(pszText);
    Word(0);  // no creation data
    ++m_words[kItemCountIndex];
    return *this;
}

void DialogTemplate::Dword(DWORD dw)
{
    Word(LOWORD(dw));
    Word(HIWORD(dw));
}

void DialogTemplate::Text(const wchar_t* psz)
{
    for (; *psz != L'\0'; ++psz) Word(static_cast<WORD>(*psz));
    Word(0);
}

void DialogTemplate::AlignDword()
{
    if (m_words.size() % 2 != 0) Word(0);
}

CTemplateDialog::~CTemplateDialog()
{
    // The window goes before the object.
    DestroyWindow();
}

BOOL CTemplateDialog::Create(const DialogTemplate& tmpl, HWND hParent)
{
    HWND hWnd = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), tmpl.Get(), hParent, &AfxDlgProc,
                                             reinterpret_cast<LPARAM>(this));
    return hWnd != nullptr && hWnd == m_hWnd;
}

}  // namespace fwtest

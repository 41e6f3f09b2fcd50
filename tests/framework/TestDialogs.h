// Small dialogs for the framework's tests: an in-memory template builder for
// modeless dialogs made with CreateDialogIndirectParam, and a CDialog whose
// window comes from such a template (the framework's own dialog procedure
// attaches it, exactly as for a modal dialog).
#pragma once

#include <Afx.h>

#include <string>
#include <vector>

namespace fwtest {

class DialogTemplate {
public:
    DialogTemplate(DWORD dwStyle, short cx, short cy, const wchar_t* pszCaption);

    // A control; nClassOrdinal is 0x0080 (button), 0x0081 (edit), 0x0082 (static)...
    DialogTemplate& Add(WORD nId, WORD nClassOrdinal, DWORD dwStyle, const wchar_t* pszText, short x, short y,
                        short cx, short cy);

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void Word(WORD w) { m_words.push_back(w); }
    void Dword(DWORD dw);
    void Text(const wchar_t* psz);
    void AlignDword();

    std::vector<WORD> m_words;
};

constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;

// A dialog created modeless from an in-memory template on the calling thread.
class CTemplateDialog : public CDialog {
public:
    CTemplateDialog() : CDialog(0) {}
    ~CTemplateDialog() override;

    BOOL Create(const DialogTemplate& tmpl, HWND hParent = nullptr);
    HWND Item(int nId) const { return ::GetDlgItem(m_hWnd, nId); }
};

}  // namespace fwtest

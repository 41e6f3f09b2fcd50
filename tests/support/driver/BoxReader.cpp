#include "BoxReader.h"

#include <string>
#include <vector>

#include "RemoteText.h"
#include "ScreenIcon.h"
#include "WindowActions.h"

namespace testsupport {

namespace {

// Control ids of the boxes as the system builds them.
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr int kMessageBoxIconId = 1088;
constexpr int kClassicFileNameId = 1148;  // the file-name combo (and its edit)
constexpr int kVistaFileNameId = 1152;    // the file-name edit of the newer picker
constexpr int kFileTypesId = 1136;
constexpr int kFolderTreeId = 14145;

struct FindChild {
    const wchar_t* pszClass;
    int nId;  // -1: any
    HWND hFound = nullptr;
};

BOOL CALLBACK FindChildProc(HWND hWnd, LPARAM lParam)
{
    auto* find = reinterpret_cast<FindChild*>(lParam);
    if ((find->pszClass == nullptr || ClassName(hWnd) == find->pszClass) &&
        (find->nId < 0 || ::GetDlgCtrlID(hWnd) == find->nId)) {
        find->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

// Any descendant of the given class (and id, unless -1).
HWND FindDescendant(HWND hParent, const wchar_t* pszClass, int nId = -1)
{
    FindChild find{pszClass, nId};
    ::EnumChildWindows(hParent, &FindChildProc, reinterpret_cast<LPARAM>(&find));
    return find.hFound;
}

BOOL CALLBACK CollectStaticTexts(HWND hWnd, LPARAM lParam)
{
    if (ClassName(hWnd) == L"Static" && ::IsWindowVisible(hWnd)) {
        std::wstring& text = *reinterpret_cast<std::wstring*>(lParam);
        if (!text.empty()) text += L"\n";
        text += RemoteWindowText(hWnd);
    }
    return TRUE;
}

BOOL CALLBACK CollectButtons(HWND hWnd, LPARAM lParam)
{
    if (ClassName(hWnd) == L"Button" && ::IsWindowVisible(hWnd)) {
        reinterpret_cast<std::vector<std::wstring>*>(lParam)->push_back(RemoteWindowText(hWnd));
    }
    return TRUE;
}

}  // namespace

ShownDialog ReadBox(HWND hBox, HWND* phFileNameEdit)
{
    // The texts are asked for with WM_GETTEXT, which works across processes
    // (GetWindowText gives only the name the system keeps for another
    // process's window).
    ShownDialog shown;
    shown.caption = RemoteWindowText(hBox);
    shown.owner = ::GetWindow(hBox, GW_OWNER);

    HWND hFileNameEdit = nullptr;
    HWND hText = ::GetDlgItem(hBox, kMessageBoxTextId);
    if (FindDescendant(hBox, L"SysTreeView32", kFolderTreeId) != nullptr) {
        shown.kind = ShownKind::FolderPicker;
    } else if (FindDescendant(hBox, L"ExplorerBrowserControl") != nullptr) {
        shown.kind = ShownKind::FilePicker;
        shown.vistaStyle = true;
        hFileNameEdit = FindDescendant(hBox, L"Edit", kVistaFileNameId);
    } else if (FindDescendant(hBox, L"SHELLDLL_DefView") != nullptr) {
        shown.kind = ShownKind::FilePicker;
        hFileNameEdit = FindDescendant(hBox, L"Edit", kClassicFileNameId);
        if (hFileNameEdit == nullptr) hFileNameEdit = FindDescendant(hBox, L"Edit", kVistaFileNameId);
    } else if (hText != nullptr && ClassName(hText) == L"Static") {
        shown.kind = ShownKind::MessageBox;
        shown.text = RemoteWindowText(hText);
        shown.icon = IdentifyShownIcon(::GetDlgItem(hBox, kMessageBoxIconId));
        ::EnumChildWindows(hBox, &CollectButtons, reinterpret_cast<LPARAM>(&shown.buttons));
        // The default button is the push button drawn as the default.
        for (HWND h = ::GetWindow(hBox, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
            if (ClassName(h) == L"Button" && (::GetWindowLongW(h, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) {
                shown.nDefaultButton = ::GetDlgCtrlID(h);
            }
        }
    } else {
        // A dialog of the program's own: its labels, and its edit as the
        // field a text is typed into.
        ::EnumChildWindows(hBox, &CollectStaticTexts, reinterpret_cast<LPARAM>(&shown.text));
        hFileNameEdit = FindDescendant(hBox, L"Edit");
        if (hFileNameEdit != nullptr) shown.fileName = RemoteWindowText(hFileNameEdit);
    }
    if (shown.kind == ShownKind::FilePicker) {
        shown.fileName = RemoteWindowText(hFileNameEdit);
        shown.fileTypes = RemoteWindowText(FindDescendant(hBox, L"ComboBox", kFileTypesId));
    }
    if (phFileNameEdit != nullptr) *phFileNameEdit = hFileNameEdit;
    return shown;
}

}  // namespace testsupport

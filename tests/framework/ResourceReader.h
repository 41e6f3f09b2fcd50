// Reads the resources of a built executable as raw bytes and decodes the
// formats the resource compiler writes: extended dialog templates, menus,
// string-table blocks, icon groups and icon images. The tests compare what
// was decoded with the values the program is meant to have.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace restest {

// The executable, loaded as a data file (no code runs).
class ResourceModule {
public:
    explicit ResourceModule(const std::wstring& path);
    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    HMODULE Handle() const { return m_hModule; }
    bool Has(LPCWSTR type, LPCWSTR name) const;
    // The resource's bytes; empty when it is missing.
    std::vector<BYTE> Bytes(LPCWSTR type, LPCWSTR name) const;

private:
    HMODULE m_hModule = nullptr;
};

// The real program, build/mingw/depotwarden.exe, loaded once.
const ResourceModule& ProgramModule();

// A name-or-ordinal field of a template: text, or an ordinal (0xFFFF prefix).
struct NameOrOrdinal {
    bool bOrdinal = false;
    WORD nOrdinal = 0;
    std::wstring text;
};

std::wstring Describe(const NameOrOrdinal& value);

// The window class of a dialog item: predefined ordinals by their class names.
std::wstring ClassName(const NameOrOrdinal& value);

struct DialogItem {
    DWORD dwHelpId = 0;
    DWORD dwExStyle = 0;
    DWORD dwStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD dwId = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal title;
    WORD cbExtra = 0;
};

struct DialogTemplateEx {
    WORD wVersion = 0;
    WORD wSignature = 0;
    DWORD dwHelpId = 0;
    DWORD dwExStyle = 0;
    DWORD dwStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::wstring caption;
    WORD wPointSize = 0;
    WORD wWeight = 0;
    BYTE bItalic = 0;
    BYTE bCharSet = 0;
    std::wstring typeface;
    std::vector<DialogItem> items;
};

// Decodes a DLGTEMPLATEEX with its DLGITEMTEMPLATEEX records; FALSE (with
// the reason in *pError) when the bytes are not one.
bool ParseDialogTemplateEx(const std::vector<BYTE>& bytes, DialogTemplateEx* pDialog, std::string* pError);

// One item of a menu template, with its nesting depth (0 for the menu bar's items).
struct MenuItem {
    int nDepth = 0;
    WORD wFlags = 0;
    WORD wId = 0;  // 0 for pop-ups, which carry no identifier
    std::wstring text;
};

bool ParseMenuTemplate(const std::vector<BYTE>& bytes, std::vector<MenuItem>* pItems, std::string* pError);

// A string of the string table: absent when its block is missing or its
// entry is empty (the two are the same to LoadString).
bool FindString(const ResourceModule& module, UINT nId, std::wstring* pText);

// One image of an icon group: what the group's directory says and what the
// image's own header says (a bitmap's BITMAPINFOHEADER, or a PNG's IHDR).
struct IconImage {
    int nWidth = 0;
    int nHeight = 0;
    int nGroupBitCount = 0;   // GRPICONDIRENTRY wBitCount
    int nGroupColors = 0;     // GRPICONDIRENTRY bColorCount
    int nImageBitCount = 0;   // BITMAPINFOHEADER biBitCount of the RT_ICON
    int nImageWidth = 0;      // BITMAPINFOHEADER biWidth
    int nImageHeight = 0;     // BITMAPINFOHEADER biHeight (twice the height: colour and mask)
    bool bPng = false;        // a PNG image: the fields above come from its IHDR
    int nPngColourType = 0;   // IHDR colour type (6: RGBA)
};

bool ReadIconGroup(const ResourceModule& module, UINT nGroupId, std::vector<IconImage>* pImages, std::string* pError);

// UTF-8 text of a build setting as a wide string.
std::wstring Widen(const char* pszUtf8);

}  // namespace restest

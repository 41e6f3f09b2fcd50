#include "ResourceReader.h"

#include <cstring>

#include "TestEnvironment.h"

namespace restest {

const ResourceModule& ProgramModule()
{
    static const ResourceModule s_module(testenv::DepotwardenExe());
    return s_module;
}

ResourceModule::ResourceModule(const std::wstring& path)
    : m_hModule(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
{
}

ResourceModule::~ResourceModule()
{
    if (m_hModule != nullptr) ::FreeLibrary(m_hModule);
}

bool ResourceModule::Has(LPCWSTR type, LPCWSTR name) const
{
    return m_hModule != nullptr && ::FindResourceW(m_hModule, name, type) != nullptr;
}

std::vector<BYTE> ResourceModule::Bytes(LPCWSTR type, LPCWSTR name) const
{
    if (m_hModule == nullptr) return {};
    HRSRC hResource = ::FindResourceW(m_hModule, name, type);
    if (hResource == nullptr) return {};
    DWORD cb = ::SizeofResource(m_hModule, hResource);
    HGLOBAL hData = ::LoadResource(m_hModule, hResource);
    const BYTE* p = hData != nullptr ? static_cast<const BYTE*>(::LockResource(hData)) : nullptr;
    if (p == nullptr) return {};
    return std::vector<BYTE>(p, p + cb);
}

namespace {

// Sequential reads from a resource's bytes; a read past the end marks the
// reader failed and yields zeros.
class Reader {
public:
    explicit Reader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}

    bool Failed() const { return m_bFailed; }
    bool AtEnd() const { return m_pos >= m_bytes.size(); }
    size_t Position() const { return m_pos; }

    BYTE Byte() { return Read<BYTE>(); }
    WORD Word() { return Read<WORD>(); }
    DWORD Dword() { return Read<DWORD>(); }
    short Short() { return static_cast<short>(Read<WORD>()); }

    std::wstring String()
    {
        std::wstring s;
        for (;;) {
            WORD ch = Word();
            if (m_bFailed || ch == 0) return s;
            s += static_cast<wchar_t>(ch);
        }
    }

    NameOrOrdinal NameOrOrd()
    {
        NameOrOrdinal value;
        WORD first = Word();
        if (first == 0xFFFF) {
            value.bOrdinal = true;
            value.nOrdinal = Word();
        } else if (first != 0) {
            value.text += static_cast<wchar_t>(first);
            value.text += String();
        }
        return value;
    }

    void AlignDword() { m_pos = (m_pos + 3) & ~static_cast<size_t>(3); }
    void Skip(size_t n) { m_pos += n; }

private:
    template <class T>
    T Read()
    {
        T value{};
        if (m_pos + sizeof(T) > m_bytes.size()) {
            m_bFailed = true;
            m_pos = m_bytes.size();
            return value;
        }
        memcpy(&value, m_bytes.data() + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }

    const std::vector<BYTE>& m_bytes;
    size_t m_pos = 0;
    bool m_bFailed = false;
};

}  // namespace

std::wstring Describe(const NameOrOrdinal& value)
{
    if (value.bOrdinal) return L"#" + std::to_wstring(value.nOrdinal);
    return L"\"" + value.text + L"\"";
}

std::wstring ClassName(const NameOrOrdinal& value)
{
    if (!value.bOrdinal) return value.text;
    switch (value.nOrdinal) {
    case 0x0080: return L"Button";
    case 0x0081: return L"Edit";
    case 0x0082: return L"Static";
    case 0x0083: return L"ListBox";
    case 0x0084: return L"ScrollBar";
    case 0x0085: return L"ComboBox";
    default: return Describe(value);
    }
}

bool ParseDialogTemplateEx(const std::vector<BYTE>& bytes, DialogTemplateEx* pDialog, std::string* pError)
{
    Reader r(bytes);
    DialogTemplateEx& d = *pDialog;
    d.wVersion = r.Word();
    d.wSignature = r.Word();
    if (d.wVersion != 1 || d.wSignature != 0xFFFF) {
        *pError = "not an extended dialog template";
        return false;
    }
    d.dwHelpId = r.Dword();
    d.dwExStyle = r.Dword();
    d.dwStyle = r.Dword();
    WORD cItems = r.Word();
    d.x = r.Short();
    d.y = r.Short();
    d.cx = r.Short();
    d.cy = r.Short();
    d.menu = r.NameOrOrd();
    d.windowClass = r.NameOrOrd();
    d.caption = r.String();
    if (d.dwStyle & DS_SETFONT) {  // DS_SHELLFONT includes it
        d.wPointSize = r.Word();
        d.wWeight = r.Word();
        d.bItalic = r.Byte();
        d.bCharSet = r.Byte();
        d.typeface = r.String();
    }
    for (WORD i = 0; i < cItems; ++i) {
        r.AlignDword();
        DialogItem item;
        item.dwHelpId = r.Dword();
        item.dwExStyle = r.Dword();
        item.dwStyle = r.Dword();
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.dwId = r.Dword();
        item.windowClass = r.NameOrOrd();
        item.title = r.NameOrOrd();
        item.cbExtra = r.Word();
        r.Skip(item.cbExtra);
        if (r.Failed()) break;
        d.items.push_back(item);
    }
    if (r.Failed()) {
        *pError = "the template ends early";
        return false;
    }
    return true;
}

namespace {

bool ParseMenuItems(Reader& r, int nDepth, std::vector<MenuItem>* pItems)
{
    for (;;) {
        MenuItem item;
        item.nDepth = nDepth;
        item.wFlags = r.Word();
        if (!(item.wFlags & MF_POPUP)) item.wId = r.Word();
        item.text = r.String();
        if (r.Failed()) return false;
        pItems->push_back(item);
        if ((item.wFlags & MF_POPUP) && !ParseMenuItems(r, nDepth + 1, pItems)) return false;
        if (item.wFlags & MF_END) return true;
    }
}

}  // namespace

bool ParseMenuTemplate(const std::vector<BYTE>& bytes, std::vector<MenuItem>* pItems, std::string* pError)
{
    Reader r(bytes);
    WORD wVersion = r.Word();
    WORD cbHeader = r.Word();
    if (r.Failed() || wVersion != 0) {
        *pError = "not a standard menu template";
        return false;
    }
    r.Skip(cbHeader);
    if (!ParseMenuItems(r, 0, pItems)) {
        *pError = "the menu template ends early";
        return false;
    }
    if (!r.AtEnd()) {
        *pError = "bytes after the menu's last item";
        return false;
    }
    return true;
}

bool FindString(const ResourceModule& module, UINT nId, std::wstring* pText)
{
    // Strings live in blocks of sixteen: block n + 1 holds 16n to 16n + 15,
    // each as a length and that many characters.
    std::vector<BYTE> block = module.Bytes(RT_STRING, MAKEINTRESOURCEW((nId >> 4) + 1));
    if (block.empty()) return false;
    Reader r(block);
    for (UINT i = 0; i < 16; ++i) {
        WORD cch = r.Word();
        std::wstring text;
        for (WORD k = 0; k < cch; ++k) text += static_cast<wchar_t>(r.Word());
        if (r.Failed()) return false;
        if (i == (nId & 15)) {
            *pText = text;
            return cch != 0;
        }
    }
    return false;
}

bool ReadIconGroup(const ResourceModule& module, UINT nGroupId, std::vector<IconImage>* pImages, std::string* pError)
{
    std::vector<BYTE> group = module.Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(nGroupId));
    if (group.empty()) {
        *pError = "no such icon group";
        return false;
    }
    Reader r(group);
    WORD wReserved = r.Word();
    WORD wType = r.Word();
    WORD cImages = r.Word();
    if (r.Failed() || wReserved != 0 || wType != 1) {
        *pError = "not an icon group directory";
        return false;
    }
    for (WORD i = 0; i < cImages; ++i) {
        // GRPICONDIRENTRY, 14 bytes, packed.
        IconImage image;
        BYTE bWidth = r.Byte();
        BYTE bHeight = r.Byte();
        image.nWidth = bWidth == 0 ? 256 : bWidth;
        image.nHeight = bHeight == 0 ? 256 : bHeight;
        image.nGroupColors = r.Byte();
        r.Byte();  // reserved
        r.Word();  // planes
        image.nGroupBitCount = r.Word();
        DWORD cbImage = r.Dword();
        WORD nImageId = r.Word();
        if (r.Failed()) {
            *pError = "the icon group directory ends early";
            return false;
        }
        std::vector<BYTE> bits = module.Bytes(RT_ICON, MAKEINTRESOURCEW(nImageId));
        if (bits.size() < sizeof(BITMAPINFOHEADER)) {
            *pError = "icon image " + std::to_string(nImageId) + " is missing or is not a bitmap";
            return false;
        }
        if (bits.size() != cbImage) {
            *pError = "icon image " + std::to_string(nImageId) + " has another size than its directory says";
            return false;
        }
        static const BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (memcmp(bits.data(), kPngSignature, sizeof(kPngSignature)) == 0) {
            // IHDR comes first: length, type, width, height (big-endian),
            // bit depth, colour type.
            if (bits.size() < 33 || memcmp(bits.data() + 12, "IHDR", 4) != 0) {
                *pError = "icon image " + std::to_string(nImageId) + " is a PNG without its header";
                return false;
            }
            auto bigEndian = [&](size_t at) {
                return static_cast<int>((bits[at] << 24) | (bits[at + 1] << 16) | (bits[at + 2] << 8) | bits[at + 3]);
            };
            image.bPng = true;
            image.nImageWidth = bigEndian(16);
            image.nImageHeight = bigEndian(20);
            image.nPngColourType = bits[25];
            // Bits per pixel: the depth of one channel times the channels.
            const int nChannels = bits[25] == 6 ? 4 : bits[25] == 2 ? 3 : bits[25] == 4 ? 2 : 1;
            image.nImageBitCount = bits[24] * nChannels;
            pImages->push_back(image);
            continue;
        }
        BITMAPINFOHEADER bih;
        memcpy(&bih, bits.data(), sizeof(bih));
        if (bih.biSize != sizeof(BITMAPINFOHEADER)) {
            *pError = "icon image " + std::to_string(nImageId) + " has no bitmap header (PNG?)";
            return false;
        }
        image.nImageBitCount = bih.biBitCount;
        image.nImageWidth = bih.biWidth;
        image.nImageHeight = bih.biHeight;
        pImages->push_back(image);
    }
    return true;
}

std::wstring Widen(const char* pszUtf8)
{
    int n = ::MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring s(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, &s[0], n);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

}  // namespace restest

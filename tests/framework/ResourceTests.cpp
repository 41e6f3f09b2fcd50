// The other resources of depotwarden.exe, each against its own table: the
// tray menu, the string table, the version block, the manifest and the icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "BuildSettings.h"
#include "ResourceReader.h"
#include "TestEnvironment.h"

namespace {

using restest::ProgramModule;

// IDR_TRAYMENU: one pop-up without a title holding Open, the log, the
// address, a new repository, the firewall rule and Exit.
TEST(ResourceTest, TrayMenuHoldsOpenTheLogTheAddressNewRepositoryUsersBackupsTheFirewallAndExit)
{
    struct Row {
        int nDepth;
        WORD wFlags;
        WORD wId;
        const wchar_t* pszText;
    };
    const Row kTrayMenu[] = {
        {0, MF_POPUP | MF_END, 0, L""},
        {1, MF_STRING, 32774, L"&Open"},          // ID_TRAY_OPEN
        {1, MF_STRING, 32775, L"Open &log"},      // ID_TRAY_OPENLOG
        {1, MF_STRING, 32776, L"&Copy address"},  // ID_TRAY_COPYADDRESS
        {1, MF_STRING, 32777, L"&New repository..."},  // ID_TRAY_NEWREPOSITORY
        {1, MF_STRING, 32800, L"&Users and access..."},  // ID_TRAY_USERS
        {1, MF_STRING, 32820, L"&Backups..."},  // ID_TRAY_BACKUPS
        {1, MF_GRAYED, 32821, L"Last backup: none yet"},  // ID_TRAY_LASTBACKUP, its text set when shown
        {1, MF_STRING, 32778, L"Allow through the &firewall"},  // ID_TRAY_ALLOWFIREWALL
        {1, MF_STRING | MF_END, 32772, L"&Exit"}, // ID_TRAY_EXIT
    };

    std::vector<BYTE> bytes = ProgramModule().Bytes(RT_MENU, MAKEINTRESOURCEW(129));
    ASSERT_FALSE(bytes.empty()) << "no menu 129 in depotwarden.exe";
    std::vector<restest::MenuItem> items;
    std::string error;
    ASSERT_TRUE(restest::ParseMenuTemplate(bytes, &items, &error)) << error;
    ASSERT_EQ(items.size(), std::size(kTrayMenu));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "menu item #" << (i + 1));
        EXPECT_EQ(items[i].nDepth, kTrayMenu[i].nDepth);
        EXPECT_EQ(items[i].wFlags, kTrayMenu[i].wFlags);
        EXPECT_EQ(items[i].wId, kTrayMenu[i].wId);
        EXPECT_EQ(items[i].text, kTrayMenu[i].pszText);
    }
}

// The string table: the About item's text, and no application title (which
// would replace the executable's name as the application's name).
TEST(ResourceTest, StringTableHasTheAboutTextAndNoApplicationTitle)
{
    struct Row {
        UINT nId;
        const wchar_t* pszText;  // null: the string must not exist
    };
    const Row kStrings[] = {
        {101, L"&About depotwarden..."},  // IDS_ABOUTBOX
        {0xE000, nullptr},                // the framework's application title
    };
    for (const Row& row : kStrings) {
        SCOPED_TRACE(testing::Message() << "string " << row.nId);
        std::wstring text;
        bool bFound = restest::FindString(ProgramModule(), row.nId, &text);
        if (row.pszText == nullptr) {
            EXPECT_FALSE(bFound) << "text: " << testing::PrintToString(text);
        } else {
            EXPECT_TRUE(bFound);
            EXPECT_EQ(text, row.pszText);
        }
    }
}

// version.dll is loaded here, not linked: only these checks need it.
class VersionInfo {
public:
    explicit VersionInfo(const std::wstring& path)
    {
        m_hVersion = ::LoadLibraryW(L"version.dll");
        if (m_hVersion == nullptr) return;
        auto pfnSize = reinterpret_cast<DWORD(WINAPI*)(LPCWSTR, LPDWORD)>(
            reinterpret_cast<void*>(::GetProcAddress(m_hVersion, "GetFileVersionInfoSizeW")));
        auto pfnGet = reinterpret_cast<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID)>(
            reinterpret_cast<void*>(::GetProcAddress(m_hVersion, "GetFileVersionInfoW")));
        m_pfnQuery = reinterpret_cast<BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT)>(
            reinterpret_cast<void*>(::GetProcAddress(m_hVersion, "VerQueryValueW")));
        if (pfnSize == nullptr || pfnGet == nullptr || m_pfnQuery == nullptr) return;
        DWORD dwHandle = 0;
        DWORD cb = pfnSize(path.c_str(), &dwHandle);
        if (cb == 0) return;
        m_data.resize(cb);
        if (!pfnGet(path.c_str(), 0, cb, m_data.data())) m_data.clear();
    }
    ~VersionInfo()
    {
        if (m_hVersion != nullptr) ::FreeLibrary(m_hVersion);
    }

    bool Loaded() const { return !m_data.empty(); }

    bool Query(const wchar_t* pszPath, const void** ppValue, UINT* pcb) const
    {
        LPVOID p = nullptr;
        UINT cb = 0;
        if (!m_pfnQuery(m_data.data(), pszPath, &p, &cb) || p == nullptr) return false;
        *ppValue = p;
        *pcb = cb;
        return true;
    }

private:
    HMODULE m_hVersion = nullptr;
    BOOL(WINAPI* m_pfnQuery)(LPCVOID, LPCWSTR, LPVOID*, PUINT) = nullptr;
    std::vector<BYTE> m_data;
};

TEST(ResourceTest, VersionBlockNamesVersionFlagsAndStrings)
{
    VersionInfo info(testenv::DepotwardenExe());
    ASSERT_TRUE(info.Loaded()) << "no version block in depotwarden.exe";

    const void* p = nullptr;
    UINT cb = 0;
    ASSERT_TRUE(info.Query(L"\\", &p, &cb));
    ASSERT_EQ(cb, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);  // 1.1
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00020000u);  // .2.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileFlagsMask, static_cast<DWORD>(VS_FFI_FILEFLAGSMASK));
    EXPECT_EQ(fixed->dwFileFlags, static_cast<DWORD>(VS_FF_PRIVATEBUILD));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);

    // One translation: U.S. English with the Western European code page.
    ASSERT_TRUE(info.Query(L"\\VarFileInfo\\Translation", &p, &cb));
    ASSERT_EQ(cb, 2 * sizeof(WORD));
    EXPECT_EQ(static_cast<const WORD*>(p)[0], 0x0409u);
    EXPECT_EQ(static_cast<const WORD*>(p)[1], 0x04E4u);

    const std::map<std::wstring, std::wstring> kStrings = {
        {L"CompanyName", restest::Widen(DW_COMPANY_RC)},
        {L"FileDescription", L"Subversion Depotwarden"},
        {L"FileVersion", L"1.1.2.0"},
        {L"InternalName", L"depotwarden.exe"},
        {L"LegalCopyright", restest::Widen(DW_COPYRIGHT_RC)},
        {L"OriginalFilename", L"depotwarden.exe"},
        {L"PrivateBuild", L"2011.1.29"},
        {L"ProductName", L"Depotwarden"},
        {L"ProductVersion", L"1.1.2.0"},
    };
    for (const auto& entry : kStrings) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(entry.first));
        std::wstring path = L"\\StringFileInfo\\040904E4\\" + entry.first;
        ASSERT_TRUE(info.Query(path.c_str(), &p, &cb));
        std::wstring value(static_cast<const wchar_t*>(p));
        EXPECT_FALSE(value.empty());
        EXPECT_EQ(value, entry.second);
    }
}

// The elements of an XML text with their attributes, each named by its path
// from the root ("assembly/dependency/..."); an element's text up to its
// first child or end is the attribute "#text". Enough for a manifest: no
// entities, comments or CDATA are expected in it.
std::multimap<std::string, std::map<std::string, std::string>> XmlElements(const std::string& xml)
{
    std::multimap<std::string, std::map<std::string, std::string>> elements;
    std::vector<std::string> path;
    size_t pos = 0;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
        ++pos;
        if (pos < xml.size() && (xml[pos] == '?' || xml[pos] == '!')) continue;
        if (pos < xml.size() && xml[pos] == '/') {
            if (!path.empty()) path.pop_back();
            continue;
        }
        size_t end = xml.find('>', pos);
        if (end == std::string::npos) break;
        std::string tag = xml.substr(pos, end - pos);
        bool bSelfClosing = !tag.empty() && tag.back() == '/';
        if (bSelfClosing) tag.pop_back();
        size_t nameEnd = tag.find_first_of(" \t\r\n");
        std::string name = tag.substr(0, nameEnd);
        std::map<std::string, std::string> attributes;
        size_t a = nameEnd;
        while (a != std::string::npos && (a = tag.find('=', a)) != std::string::npos) {
            size_t keyEnd = tag.find_last_not_of(" \t\r\n", a - 1);
            size_t keyStart = tag.find_last_of(" \t\r\n", keyEnd);
            std::string key = tag.substr(keyStart + 1, keyEnd - keyStart);
            size_t quote = tag.find_first_of("\"'", a);
            if (quote == std::string::npos) break;
            size_t close = tag.find(tag[quote], quote + 1);
            if (close == std::string::npos) break;
            attributes[key] = tag.substr(quote + 1, close - quote - 1);
            a = close + 1;
        }
        if (!bSelfClosing) {
            const size_t textEnd = xml.find('<', end + 1);
            std::string text = xml.substr(end + 1, textEnd == std::string::npos ? std::string::npos : textEnd - end - 1);
            const size_t first = text.find_first_not_of(" \t\r\n");
            text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
            if (!text.empty()) attributes["#text"] = text;
        }
        path.push_back(name);
        std::string fullPath;
        for (const std::string& part : path) fullPath += (fullPath.empty() ? "" : "/") + part;
        elements.emplace(fullPath, attributes);
        if (bSelfClosing) path.pop_back();
        pos = end + 1;
    }
    return elements;
}

// Windows 10 (1607 on) reads dpiAwareness and takes its first value it knows:
// per-monitor v2 from version 1703, per-monitor before; Windows Vista to 8.1
// read dpiAware, where "true/pm" is per-monitor on 8.1 and system-aware
// before. Each element only counts in its own namespace. Windows 2000 reads
// no manifest, and XP ignores the application element.
TEST(ResourceTest, ManifestAsksForNoElevationTheVisualStylesAndDpiAwareness)
{
    struct Row {
        const char* pszElement;
        const char* pszAttribute;
        const char* pszValue;
    };
    const Row kManifest[] = {
        {"assembly", "xmlns", "urn:schemas-microsoft-com:asm.v1"},
        {"assembly", "manifestVersion", "1.0"},
        {"assembly/trustInfo", "xmlns", "urn:schemas-microsoft-com:asm.v3"},
        {"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel", "level", "asInvoker"},
        {"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel", "uiAccess", "false"},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "type", "win32"},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "name", "Microsoft.Windows.Common-Controls"},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "version", "6.0.0.0"},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "processorArchitecture", "x86"},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "publicKeyToken", "6595b64144ccf1df"},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "language", "*"},
        {"assembly/application", "xmlns", "urn:schemas-microsoft-com:asm.v3"},
        {"assembly/application/windowsSettings/dpiAware", "xmlns", "http://schemas.microsoft.com/SMI/2005/WindowsSettings"},
        {"assembly/application/windowsSettings/dpiAware", "#text", "true/pm"},
        {"assembly/application/windowsSettings/dpiAwareness", "xmlns",
         "http://schemas.microsoft.com/SMI/2016/WindowsSettings"},
        {"assembly/application/windowsSettings/dpiAwareness", "#text", "PerMonitorV2,PerMonitor"},
    };

    // CREATEPROCESS_MANIFEST_RESOURCE_ID (1) of type RT_MANIFEST (24).
    std::vector<BYTE> bytes = ProgramModule().Bytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(bytes.empty()) << "no manifest 1 in depotwarden.exe";
    auto elements = XmlElements(std::string(bytes.begin(), bytes.end()));
    for (const Row& row : kManifest) {
        SCOPED_TRACE(testing::Message() << row.pszElement << " " << row.pszAttribute);
        ASSERT_EQ(elements.count(row.pszElement), 1u) << "the element must appear once";
        const auto& attributes = elements.find(row.pszElement)->second;
        auto it = attributes.find(row.pszAttribute);
        ASSERT_NE(it, attributes.end());
        EXPECT_EQ(it->second, row.pszValue);
    }
    EXPECT_EQ(elements.count("assembly/dependency"), 1u) << "one dependency only";
}

// Icon groups by identifier with their images (size in pixels and colour
// depth), in any order: every size the shell asks for (16, 20 and 24 for
// small icons at 100, 125 and 150 %, 32 and 48 for large ones), each tray
// picture in its one depth, the program's in 16 colours and a richer depth,
// and the program's at 256 as a PNG.
TEST(ResourceTest, IconGroupsHoldTheirSizesAndColourDepths)
{
    typedef std::tuple<int, int, bool> Image;  // size, bits per pixel, PNG
    const int kSizes[] = {16, 20, 24, 32, 48};
    std::vector<Image> program, highColour, sixteenColour;
    for (int nSize : kSizes) {
        program.emplace_back(nSize, 4, false);
        program.emplace_back(nSize, nSize == 16 ? 24 : 8, false);
        highColour.emplace_back(nSize, 24, false);
        sixteenColour.emplace_back(nSize, 4, false);
    }
    program.emplace_back(256, 32, true);
    struct Row {
        UINT nId;
        std::vector<Image> images;
    };
    const Row kIcons[] = {
        {128, program},        // IDR_MAINFRAME
        {130, highColour},     // IDI_RUNNING_HICOLOR
        {131, highColour},     // IDI_STOPPED_HICOLOR
        {132, sixteenColour},  // IDI_RUNNING_16COLOR
        {133, sixteenColour},  // IDI_STOPPED_16COLOR
    };
    for (const Row& row : kIcons) {
        SCOPED_TRACE(testing::Message() << "icon " << row.nId);
        std::vector<restest::IconImage> images;
        std::string error;
        ASSERT_TRUE(restest::ReadIconGroup(ProgramModule(), row.nId, &images, &error)) << error;
        std::vector<Image> actual;
        for (const restest::IconImage& image : images) {
            SCOPED_TRACE(testing::Message() << image.nWidth << "x" << image.nHeight << " " << image.nGroupBitCount
                                            << "-bit");
            EXPECT_EQ(image.nWidth, image.nHeight);
            // The directory and the image agree.
            EXPECT_EQ(image.nImageBitCount, image.nGroupBitCount);
            EXPECT_EQ(image.nImageWidth, image.nWidth);
            if (image.bPng) {
                EXPECT_EQ(image.nImageHeight, image.nHeight);
                EXPECT_EQ(image.nPngColourType, 6) << "RGBA";
            } else {
                EXPECT_EQ(image.nImageHeight, 2 * image.nHeight);
            }
            EXPECT_EQ(image.nGroupColors, image.nGroupBitCount < 8 ? 1 << image.nGroupBitCount : 0);
            actual.emplace_back(image.nWidth, image.nImageBitCount, image.bPng);
        }
        std::vector<Image> expected = row.images;
        std::sort(actual.begin(), actual.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(actual, expected);
    }
}

// What the system makes of the groups: the image for each size it asks for,
// loaded as drawn rather than scaled from another size.
TEST(ResourceTest, EachIconLoadsAtEverySizeItHolds)
{
    for (UINT nId : {128u, 130u, 131u, 132u, 133u}) {
        for (int nSize : {16, 20, 24, 32, 48}) {
            SCOPED_TRACE(testing::Message() << "icon " << nId << " at " << nSize);
            std::vector<BYTE> group = ProgramModule().Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(nId));
            ASSERT_FALSE(group.empty());
            // The system's own choice of the group's image for the size.
            const int nImageId = ::LookupIconIdFromDirectoryEx(group.data(), TRUE, nSize, nSize, LR_DEFAULTCOLOR);
            ASSERT_NE(0, nImageId);
            std::vector<BYTE> bits = ProgramModule().Bytes(RT_ICON, MAKEINTRESOURCEW(nImageId));
            ASSERT_GE(bits.size(), sizeof(BITMAPINFOHEADER));
            BITMAPINFOHEADER bih;
            memcpy(&bih, bits.data(), sizeof(bih));
            EXPECT_EQ(nSize, bih.biWidth) << "the system picks an image of another size";
        }
    }
}

}  // namespace

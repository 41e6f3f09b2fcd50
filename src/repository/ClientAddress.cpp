#include "repository/ClientAddress.h"

#include "common/Utf8Text.h"
#include "network/ListenPort.h"
#include "repository/RepositoryList.h"

#include <cstring>

namespace {

CString ComputerName(COMPUTER_NAME_FORMAT format)
{
    // The first call only reports the needed size, terminating null included; the second, on
    // success, sets the length without the null, which is what ReleaseBuffer needs.
    DWORD dwLength = 0;
    ::GetComputerNameExW(format, nullptr, &dwLength);
    if (dwLength == 0) return CString();
    CString strName;
    wchar_t* pBuffer = strName.GetBuffer(static_cast<int>(dwLength));
    const BOOL bOk = ::GetComputerNameExW(format, pBuffer, &dwLength);
    strName.ReleaseBuffer(bOk ? static_cast<int>(dwLength) : 0);
    return strName;
}

// Characters a URL path segment carries as they are, as Subversion's own
// encoder leaves them.
bool IsPlainUrlByte(unsigned char ch)
{
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
    // strchr also finds the terminating null of its list, so without the zero test a null byte
    // would pass as plain.
    return ch != 0 && std::strchr("-_.!~*'():@&=+$,", ch) != nullptr;
}

}  // namespace

CString ComputerNetworkName()
{
    const COMPUTER_NAME_FORMAT kFormats[] = {ComputerNameDnsFullyQualified, ComputerNameDnsHostname,
                                             ComputerNameNetBIOS};
    for (COMPUTER_NAME_FORMAT format : kFormats) {
        CString strName = ComputerName(format);
        if (strName.IsEmpty()) continue;
        std::wstring name = strName.Str();
        // Only A to Z are lowered; other characters stay as Windows gives them.
        for (wchar_t& ch : name)
            if (ch >= L'A' && ch <= L'Z') ch = static_cast<wchar_t>(ch - L'A' + L'a');
        return CString(name);
    }
    return CString();
}

CString EncodeUrlSegment(const CString& strName)
{
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    CString strEncoded;
    for (char byte : EncodeUtf8(strName)) {
        // Bytes from 0x80 up would be negative in a signed char and index kHex out of bounds.
        // U+00E9 is the bytes C3 A9 and becomes "%C3%A9".
        const unsigned char ch = static_cast<unsigned char>(byte);
        if (IsPlainUrlByte(ch)) {
            strEncoded += static_cast<wchar_t>(ch);
        } else {
            strEncoded += L'%';
            strEncoded += kHex[ch >> 4];
            strEncoded += kHex[ch & 0x0F];
        }
    }
    return strEncoded;
}

CString BuildClientAddress(const CString& strHost, const CString& strPortText,
                           const std::vector<CString>& repositories)
{
    if (!IsValidListenPort(strPortText)) return CString();
    const unsigned nPort = EffectiveListenPort(strPortText);
    if (nPort == 0) return CString();
    CString strAddress = L"svn://" + strHost;
    if (nPort != kDefaultSvnPort) {
        CString strPort;
        strPort.Format(L":%u", nPort);
        strAddress += strPort;
    }
    strAddress += L'/';
    if (repositories.size() == 1) strAddress += RepositoryUrlPath(repositories.front());
    return strAddress;
}

// Empty parts are skipped, so doubled, leading or trailing separators leave no empty segment. For
// "team\my repo" the first part ends at 4 and the second runs from 5 to 12, giving
// "team/my%20repo". The slash is added here because EncodeUrlSegment would turn it into "%2F".
CString RepositoryUrlPath(const CString& strRelative)
{
    CString strPath;
    int nStart = 0;
    const int nLength = strRelative.GetLength();
    while (nStart <= nLength) {
        int nEnd = nStart;
        while (nEnd < nLength && strRelative[nEnd] != L'\\' && strRelative[nEnd] != L'/') ++nEnd;
        if (nEnd > nStart) {
            if (!strPath.IsEmpty()) strPath += L'/';
            strPath += EncodeUrlSegment(strRelative.Mid(nStart, nEnd - nStart));
        }
        nStart = nEnd + 1;
    }
    return strPath;
}

CString ClientAddressForRoot(const CString& strRoot, const CString& strPortText)
{
    return BuildClientAddress(ComputerNetworkName(), strPortText, FindRepositories(strRoot));
}

std::string RepositoryToOpen(const CString& strRoot)
{
    const RepositoryList list = ListRepositories(strRoot);
    if (list.bRootIsRepository || list.repositories.empty()) return std::string();
    return EncodeUtf8(RepositoryUrlPath(list.repositories.front()));
}

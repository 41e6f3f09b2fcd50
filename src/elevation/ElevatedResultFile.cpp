#include "elevation/ElevatedResultFile.h"

#include <string>
#include <vector>

namespace {

// More than any reason text needs; a larger file is not ours.
constexpr DWORD kMaxResultFileSize = 64 * 1024;

std::string Utf8Of(const CString& strText)
{
    if (strText.IsEmpty()) return std::string();
    int n = ::WideCharToMultiByte(CP_UTF8, 0, strText.GetString(), strText.GetLength(), nullptr, 0, nullptr,
                                  nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, strText.GetString(), strText.GetLength(), &bytes[0], n, nullptr,
                              nullptr);
    }
    return bytes;
}

CString TextOfUtf8(const char* p, size_t n)
{
    if (n == 0) return CString();
    int nChars = ::MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(n), nullptr, 0);
    if (nChars <= 0) return CString();
    std::wstring text(static_cast<size_t>(nChars), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(n), &text[0], nChars);
    return CString(text);
}

}  // namespace

DWORD CreateElevatedResultFile(CString& strPath)
{
    strPath.Empty();
    std::vector<wchar_t> dir(MAX_PATH + 1);
    DWORD n = ::GetTempPathW(static_cast<DWORD>(dir.size()), dir.data());
    if (n > dir.size()) {
        dir.resize(n + 1);
        n = ::GetTempPathW(static_cast<DWORD>(dir.size()), dir.data());
    }
    if (n == 0 || n > dir.size()) return ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_PATH_NOT_FOUND;

    // GetTempFileName makes the file, so the name is ours from now on.
    std::vector<wchar_t> path(dir.size() + 16);
    if (::GetTempFileNameW(dir.data(), L"dwe", 0, path.data()) == 0) return ::GetLastError();
    strPath = path.data();
    return ERROR_SUCCESS;
}

DWORD WriteElevatedResultFile(const CString& strPath, const ElevatedResult& result)
{
    HANDLE hFile = ::CreateFileW(strPath, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return ::GetLastError();
    char szCode[16];
    wsprintfA(szCode, "%lu\r\n", result.dwError);
    std::string bytes = std::string(szCode) + Utf8Of(result.strReason);
    DWORD dwWritten = 0;
    BOOL bOk = ::WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
    DWORD dwError = bOk && dwWritten == bytes.size() ? ERROR_SUCCESS : ::GetLastError();
    if (!::CloseHandle(hFile) && dwError == ERROR_SUCCESS) dwError = ::GetLastError();
    return dwError;
}

BOOL ReadElevatedResultFile(const CString& strPath, ElevatedResult& result)
{
    result = ElevatedResult();
    HANDLE hFile = ::CreateFileW(strPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    std::vector<char> bytes(kMaxResultFileSize + 1);
    DWORD dwRead = 0;
    BOOL bOk = ::ReadFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &dwRead, nullptr);
    ::CloseHandle(hFile);
    if (!bOk || dwRead == 0 || dwRead > kMaxResultFileSize) return FALSE;

    // The code: decimal digits, then CR LF.
    size_t i = 0;
    unsigned long long code = 0;
    while (i < dwRead && bytes[i] >= '0' && bytes[i] <= '9' && i < 10) {
        code = code * 10 + static_cast<unsigned>(bytes[i] - '0');
        ++i;
    }
    if (i == 0 || code > 0xFFFFFFFFull || i + 2 > dwRead || bytes[i] != '\r' || bytes[i + 1] != '\n') {
        return FALSE;
    }
    result.dwError = static_cast<DWORD>(code);
    result.strReason = TextOfUtf8(bytes.data() + i + 2, dwRead - i - 2);
    return TRUE;
}

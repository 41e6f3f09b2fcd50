#include "log/ServerLogReader.h"

#include "common/Utf8Text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The errors a client's hang-up leaves: the connection closed
// (SVN_ERR_RA_SVN_CONNECTION_CLOSED), or reset by the client (ECONNRESET as
// APR reports it on Linux, WSAECONNRESET and WSAECONNABORTED on Windows),
// depending on how far the server had come.
bool IsClientHangUp(long nCode)
{
    return nCode == 210002 || nCode == 104 || nCode == 730054 || nCode == 730053;
}

// How much of the file one read takes, going backwards.
constexpr DWORD kChunkBytes = 64 * 1024;

bool IsDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Undoes the escapes svnserve puts into a message.
std::string Unescape(const std::string& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            bytes += text[i];
            continue;
        }
        const char next = text[i + 1];
        const char* const kLetters = "bnrtv";
        const char* const kControls = "\b\n\r\t\v";
        const char* pLetter = next ? std::strchr(kLetters, next) : nullptr;
        if (pLetter) {
            bytes += kControls[pLetter - kLetters];
            ++i;
        } else if (next == '\\' || next == '"') {
            bytes += next;
            ++i;
        } else if (next == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0 &&
                   HexValue(text[i + 3]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// Undoes the URI encoding of a repository's name.
std::string PercentDecode(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// "-" stands for "not known".
CString Field(const std::string& text)
{
    return text == "-" ? CString() : DecodeUtf8(text);
}

// Splits off the text before the next space; FALSE when there is none.
bool TakeField(std::string& rest, std::string& field)
{
    const size_t nSpace = rest.find(' ');
    if (nSpace == std::string::npos) return false;
    field = rest.substr(0, nSpace);
    rest.erase(0, nSpace + 1);
    return true;
}

// Where the event part of "USER REPOS EVENT" starts, for an error or a denial;
// npos for an operation. Names of users may hold spaces, names of
// repositories never (they are URI-encoded), so the event is looked for first.
size_t FindEvent(const std::string& text, ServerLogLineKind& kind)
{
    static const struct {
        const char* marker;
        ServerLogLineKind kind;
    } kMarkers[] = {{" ERR ", LogError}, {" ERR- ", LogCause}, {" Authorization Failed ", LogDenied}};
    // The user and the repository come before the event, so a space does.
    const size_t nFirstSpace = text.find(' ');
    size_t nBest = std::string::npos;
    for (const auto& marker : kMarkers) {
        size_t nAt = text.find(marker.marker);
        while (nAt != std::string::npos && !(nFirstSpace < nAt)) nAt = text.find(marker.marker, nAt + 1);
        if (nAt != std::string::npos && nAt < nBest) {
            nBest = nAt;
            kind = marker.kind;
        }
    }
    return nBest;
}

CString Printable(const CString& strText)
{
    std::wstring text = strText.Str();
    for (wchar_t& ch : text)
        if (ch < L' ' || ch == 0x7F) ch = L' ';
    return CString(text);
}

CString FormatLine(const ServerLogLine& line)
{
    CString strText;
    if (!line.strRepository.IsEmpty()) strText = line.strRepository + L": ";
    if (line.kind == LogDenied) {
        if (!line.strUser.IsEmpty()) strText += line.strUser + L": ";
        strText += L"Authorization Failed " + line.strText;
    } else {
        CString strCode;
        strCode.Format(L"E%06ld: ", line.nCode);
        strText += strCode + line.strText;
    }
    return Printable(strText);
}

// Reads nBytes from the file at ullOffset.
bool ReadAt(HANDLE hFile, ULONGLONG ullOffset, DWORD nBytes, std::string& bytes)
{
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(ullOffset);
    if (!::SetFilePointerEx(hFile, position, nullptr, FILE_BEGIN)) return false;
    bytes.assign(nBytes, '\0');
    DWORD dwRead = 0;
    if (!::ReadFile(hFile, &bytes[0], nBytes, &dwRead, nullptr)) return false;
    bytes.resize(dwRead);
    return true;
}

}  // namespace

BOOL ParseServerLogLine(const std::string& rawLine, ServerLogLine& out)
{
    std::string rest = rawLine;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    std::string pid, time, client;
    if (!TakeField(rest, pid) || !IsDigits(pid) || !TakeField(rest, time) || time.empty() ||
        !TakeField(rest, client) || client.empty())
        return FALSE;

    ServerLogLine line;
    line.strTime = DecodeUtf8(time);
    line.strClient = Field(client);
    std::string user, repository;
    const size_t nEvent = FindEvent(rest, line.kind);
    if (nEvent == std::string::npos) {
        // An operation: "USER REPOS COMMAND..."; user names of operations are
        // taken to have no spaces.
        line.kind = LogOperation;
        if (!TakeField(rest, user) || !TakeField(rest, repository) || rest.empty()) return FALSE;
        line.strText = DecodeUtf8(rest);
    } else {
        const std::string head = rest.substr(0, nEvent);
        const size_t nSplit = head.rfind(' ');
        user = head.substr(0, nSplit);
        repository = head.substr(nSplit + 1);
        rest.erase(0, nEvent + 1);
        std::string marker;
        TakeField(rest, marker);
        if (line.kind == LogDenied) {
            std::string failed;
            TakeField(rest, failed);  // "Failed"
            line.strText = DecodeUtf8(rest);
        } else {
            std::string file, lineNumber, code;
            if (!TakeField(rest, file) || !TakeField(rest, lineNumber) || !IsDigits(lineNumber)) return FALSE;
            if (!TakeField(rest, code)) {
                code = rest;  // no message at all
                rest.clear();
            }
            char* pEnd = nullptr;
            line.nCode = std::strtol(code.c_str(), &pEnd, 10);
            if (code.empty() || *pEnd != '\0') return FALSE;
            line.strText = DecodeUtf8(Unescape(rest));
        }
    }
    if (user.empty() || repository.empty()) return FALSE;
    line.strUser = Field(user);
    line.strRepository = Field(PercentDecode(repository));
    out = line;
    return TRUE;
}

std::vector<ServerLogLine> ReadNewestLogErrors(const CString& strLogPath, int nMaxErrors, ULONGLONG ullMaxScanBytes)
{
    std::vector<ServerLogLine> errors;  // newest first while reading
    if (nMaxErrors <= 0) return errors;
    CHandle file(::CreateFileW(strLogPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (!file || !::GetFileSizeEx(file, &size)) return errors;

    const ULONGLONG ullEnd = static_cast<ULONGLONG>(size.QuadPart);
    const ULONGLONG ullStop = ullEnd > ullMaxScanBytes ? ullEnd - ullMaxScanBytes : 0;
    ULONGLONG ullOffset = ullEnd;
    // The first, possibly partial line of the chunk read before (the one
    // after this in the file), with its line end.
    std::string carry;
    // Until the first line end from the end is found, everything read belongs
    // to a line still being written.
    bool bInLastLine = true;
    while (ullOffset > ullStop && static_cast<int>(errors.size()) < nMaxErrors) {
        const DWORD nBytes = static_cast<DWORD>(std::min<ULONGLONG>(kChunkBytes, ullOffset - ullStop));
        ullOffset -= nBytes;
        std::string lines;
        if (!ReadAt(file, ullOffset, nBytes, lines) || lines.size() != nBytes) break;
        if (bInLastLine) {
            const size_t nLastEnd = lines.rfind('\n');
            if (nLastEnd == std::string::npos) continue;
            lines.erase(nLastEnd + 1);
            bInLastLine = false;
        }
        lines += carry;
        // Unless the file starts here, the first line may begin in the chunk
        // before: keep it for the next round.
        if (ullOffset > 0) {
            const size_t nFirstEnd = lines.find('\n');
            if (nFirstEnd == std::string::npos) {
                carry = lines;
                continue;
            }
            carry = lines.substr(0, nFirstEnd + 1);
            lines.erase(0, nFirstEnd + 1);
        }
        // Whole lines, each with its line end, taken newest first.
        size_t nLineEnd = lines.size();
        while (nLineEnd > 0 && static_cast<int>(errors.size()) < nMaxErrors) {
            const size_t nBefore = nLineEnd >= 2 ? lines.rfind('\n', nLineEnd - 2) : std::string::npos;
            const size_t nLineStart = nBefore == std::string::npos ? 0 : nBefore + 1;
            ServerLogLine line;
            if (ParseServerLogLine(lines.substr(nLineStart, nLineEnd - nLineStart), line) &&
                line.kind != LogOperation && !IsClientHangUp(line.nCode))
                errors.push_back(line);
            nLineEnd = nLineStart;
        }
    }
    std::reverse(errors.begin(), errors.end());
    return errors;
}

CString FormatLogErrors(const std::vector<ServerLogLine>& errors, const LogQuoteLimits& limits)
{
    CString strText;
    int nLines = 0;
    for (auto it = errors.rbegin(); it != errors.rend() && nLines < limits.nMaxLines; ++it, ++nLines) {
        CString strLine = FormatLine(*it);
        if (nLines == 0) {
            if (strLine.GetLength() > limits.nMaxChars)
                strLine = limits.nMaxChars > 1 ? strLine.Left(limits.nMaxChars - 1) + L"\x2026" : CString();
            strText = strLine;
            continue;
        }
        if (strLine.GetLength() + 2 + strText.GetLength() > limits.nMaxChars) break;
        strText = strLine + L"\r\n" + strText;
    }
    return strText;
}

CString QuoteNewestLogErrors(const CString& strLogPath, const LogQuoteLimits& limits)
{
    return FormatLogErrors(ReadNewestLogErrors(strLogPath, limits.nMaxLines), limits);
}

CString UtcLogTime(const FILETIME& ft)
{
    SYSTEMTIME st = {};
    if (!::FileTimeToSystemTime(&ft, &st)) return CString();
    CString strTime;
    strTime.Format(L"%04u-%02u-%02uT%02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                   st.wSecond);
    return strTime;
}

CString QuoteLogErrorsSince(const CString& strLogPath, const CString& strSince, const LogQuoteLimits& limits)
{
    std::vector<ServerLogLine> errors = ReadNewestLogErrors(strLogPath, limits.nMaxLines);
    // The times are written alike (UTC, fixed width), so their texts compare
    // as the times do.
    std::vector<ServerLogLine> recent;
    for (const ServerLogLine& line : errors) {
        if (line.strTime.Str().compare(0, strSince.GetLength(), strSince.Str()) >= 0) recent.push_back(line);
    }
    return FormatLogErrors(recent, limits);
}

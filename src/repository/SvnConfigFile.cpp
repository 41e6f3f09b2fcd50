/*
 * Reads the text of a Subversion configuration file into a map of sections and answers lookups
 * from it. Parse cleans the bytes, then goes line by line with one pending option, which enters
 * the map only when a later line or the end of the text closes it. Names are lower-cased both when
 * stored and when looked up, so the two must keep using the same function. Get only reads the map
 * and relies on a Parse before it.
 */
#include "repository/SvnConfigFile.h"

namespace {

// Lower case, because it is compared with and looked up among lower-cased names.
const char kDefaultSection[] = "default";

// CR and LF are not listed: Parse has dropped the one and split at the other before this is asked.
bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f';
}

// Only A to Z change, whatever the locale, so the bytes of UTF-8 characters beyond ASCII stay
// intact.
std::string Lowered(std::string text)
{
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

void TrimRight(std::string& text)
{
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
}

std::string Trimmed(const std::string& text)
{
    size_t nFirst = 0;
    while (nFirst < text.size() && IsBlank(text[nFirst])) ++nFirst;
    std::string result = text.substr(nFirst);
    TrimRight(result);
    return result;
}

}  // namespace

BOOL CSvnConfigFile::Parse(const std::string& rawText, CString& strError)
{
    m_sections.clear();
    strError.Empty();

    std::string text;
    text.reserve(rawText.size());
    const size_t nStart = rawText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (size_t i = nStart; i < rawText.size(); ++i)
        if (rawText[i] != '\r') text += rawText[i];

    std::string section;
    bool bInOption = false;
    std::string option, value;
    // Stores the pending option under the section current at this moment, so it must run before
    // section changes. Assignment lets a later setting replace an earlier one; with nothing
    // pending it does nothing.
    auto finishOption = [&] {
        if (bInOption) m_sections[Lowered(section)][Lowered(option)] = value;
        bInOption = false;
    };
    // Drops the sections read so far, so a refused text leaves no partial settings.
    auto fail = [&](int nLine, LPCWSTR pszWhat) {
        strError.Format(L"line %d: %ls", nLine, pszWhat);
        m_sections.clear();
        return FALSE;
    };

    int nLine = 0;
    size_t nLineStart = 0;
    while (nLineStart < text.size()) {
        size_t nLineEnd = text.find('\n', nLineStart);
        if (nLineEnd == std::string::npos) nLineEnd = text.size();
        const std::string line = text.substr(nLineStart, nLineEnd - nLineStart);
        nLineStart = nLineEnd + 1;
        ++nLine;

        size_t nIndent = 0;
        while (nIndent < line.size() && IsBlank(line[nIndent])) ++nIndent;
        const std::string rest = line.substr(nIndent);
        if (rest.empty()) {
            finishOption();
            continue;
        }
        // This comes before the tests for "[" and "#", so indented text after an option belongs to
        // its value: "realm = a" followed by " # b" gives "a # b".
        if (bInOption) {
            if (nIndent > 0) {
                value += ' ';
                value += rest;
                TrimRight(value);
                continue;
            }
            finishOption();
        }

        if (rest[0] == '[') {
            if (nIndent > 0) return fail(nLine, L"Section header must start in the first column");
            const size_t nClose = rest.find(']');
            if (nClose == std::string::npos) return fail(nLine, L"Section header must end with ']'");
            // For "[general] x" nClose is 8, and the 7 characters from position 1 are "general".
            section = rest.substr(1, nClose - 1);
        } else if (rest[0] == '#') {
            if (nIndent > 0) return fail(nLine, L"Comment must start in the first column");
        } else if (section.empty()) {
            return fail(nLine, L"Section header expected");
        } else if (nIndent > 0) {
            return fail(nLine, L"Option expected");
        } else {
            // The first of either separator counts: "a:b=c" is the option "a" with the value
            // "b=c".
            const size_t nSeparator = rest.find_first_of(":=");
            if (nSeparator == std::string::npos) return fail(nLine, L"Option must end with ':' or '='");
            option = Trimmed(rest.substr(0, nSeparator));
            value = Trimmed(rest.substr(nSeparator + 1));
            bInOption = true;
        }
    }
    // The last option has no following line to close it and would be lost without this.
    finishOption();
    return TRUE;
}

BOOL CSvnConfigFile::Get(const std::string& section, const std::string& option, std::string& value) const
{
    const std::string strSection = Lowered(section);
    const auto itSection = m_sections.find(strSection);
    // A section that is not there gets no default either; only a missing option falls through to
    // the lookup below.
    if (itSection == m_sections.end()) return FALSE;
    const auto itOption = itSection->second.find(Lowered(option));
    if (itOption != itSection->second.end()) {
        value = itOption->second;
        return TRUE;
    }
    // Ends the recursion: the default section has no further fallback.
    if (strSection == kDefaultSection) return FALSE;
    return Get(kDefaultSection, option, value);
}

bool HasOptionReference(const std::string& value)
{
    // Checking the first "%(" is enough, since a ")s" after a later one also lies after the first.
    const size_t nOpen = value.find("%(");
    return nOpen != std::string::npos && value.find(")s", nOpen + 2) != std::string::npos;
}

/*
 * Edits an INI text line by line, so that lines no change touches keep their bytes and endings.
 * Load splits the text and Text joins it again; lookups and changes parse the lines anew through
 * ParseLines, so the indices of one parse hold only until m_lines changes. Each change is also
 * recorded in m_edits with the value found before it. Replay applies such a list to the text held
 * here, and refuses if an option no longer has the value its edit was made against.
 */
#include "access/IniText.h"

namespace {

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f' || ch == '\r';
}

std::string Trimmed(const std::string& text)
{
    size_t nFirst = 0, nEnd = text.size();
    while (nFirst < nEnd && IsBlank(text[nFirst])) ++nFirst;
    while (nEnd > nFirst && IsBlank(text[nEnd - 1])) --nEnd;
    return text.substr(nFirst, nEnd - nFirst);
}

// Folds ASCII letters only, so the bytes of other UTF-8 characters compare exactly even when case
// is ignored.
char Lower(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

}  // namespace

// Starts over, dropping recorded edits. A UTF-8 byte order mark is skipped and does not come back
// in Text. "a\r\nb" becomes "a" with ending "\r\n" and "b" with an empty ending; a final newline
// adds no empty line after it.
void CIniText::Load(const std::string& rawText)
{
    m_lines.clear();
    m_edits.clear();
    const size_t nStart = rawText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    size_t nPos = nStart;
    while (nPos < rawText.size()) {
        size_t nEnd = rawText.find('\n', nPos);
        Line line;
        if (nEnd == std::string::npos) {
            line.text = rawText.substr(nPos);
            nEnd = rawText.size();
        } else {
            line.text = rawText.substr(nPos, nEnd - nPos);
            line.eol = "\n";
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.eol = "\r\n";
            }
            ++nEnd;
        }
        m_lines.push_back(line);
        nPos = nEnd;
    }
}

std::string CIniText::Text() const
{
    std::string text;
    for (const Line& line : m_lines) text += line.text + line.eol;
    return text;
}

bool CIniText::Same(const std::string& a, const std::string& b) const
{
    if (m_bCaseSensitive) return a == b;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The first ending found decides for added lines, so they match the file; a text without one gets
// "\r\n".
std::string CIniText::NewLine() const
{
    for (const Line& line : m_lines)
        if (!line.eol.empty()) return line.eol;
    return "\r\n";
}

// Returns one entry per line, at the same index as in m_lines. Lines before the first header carry
// an empty section name.
std::vector<CIniText::Parsed> CIniText::ParseLines() const
{
    std::vector<Parsed> parsed(m_lines.size());
    std::string section;
    bool bInOption = false;
    size_t nOption = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const std::string& text = m_lines[i].text;
        Parsed& p = parsed[i];
        p.section = section;
        const std::string rest = Trimmed(text);
        if (rest.empty()) {
            p.kind = Blank;
            bInOption = false;
        } else if (IsBlank(text[0])) {
            // This test comes before those for '[' and '#', so under an open option an indented "#
            // note" or "[x]" is part of its value. Blank lines, comments and headers close the
            // option.
            if (bInOption) {
                p.kind = Continuation;
                p.name = parsed[nOption].name;
                p.nOption = nOption;
            }
        } else if (text[0] == '[') {
            bInOption = false;
            const size_t nClose = text.find(']');
            if (nClose != std::string::npos) {
                // For "[project:/]" the bracket is at 10, so nine characters from 1 give
                // "project:/". A line without ']' leaves the earlier section in force.
                section = text.substr(1, nClose - 1);
                p.kind = Header;
                p.section = section;
            }
        } else if (text[0] == '#') {
            p.kind = Comment;
            bInOption = false;
        } else {
            bInOption = false;
            // The first of the two characters separates: "a = b:c" is the option "a". Get splits
            // at the same place and must stay in step with this.
            const size_t nSeparator = text.find_first_of(":=");
            if (nSeparator != std::string::npos) {
                p.kind = Option;
                p.name = Trimmed(text.substr(0, nSeparator));
                bInOption = true;
                nOption = i;
            }
        }
    }
    return parsed;
}

// Index just past the option's last continuation line, or nOption + 1 when it has none.
size_t CIniText::EndOfOption(const std::vector<Parsed>& parsed, size_t nOption) const
{
    size_t nEnd = nOption + 1;
    while (nEnd < parsed.size() && parsed[nEnd].kind == Continuation && parsed[nEnd].nOption == nOption) ++nEnd;
    return nEnd;
}

BOOL CIniText::Get(const std::string& section, const std::string& option, std::string& value) const
{
    const std::vector<Parsed> parsed = ParseLines();
    // Searched from the end, so the last of several equal options counts. Set replaces that same
    // one. When none matches, value is left untouched.
    for (size_t i = parsed.size(); i-- > 0;) {
        if (parsed[i].kind != Option || !Same(parsed[i].section, section) || !Same(parsed[i].name, option)) continue;
        const std::string& text = m_lines[i].text;
        value = Trimmed(text.substr(text.find_first_of(":=") + 1));
        const size_t nEnd = EndOfOption(parsed, i);
        // Continuation lines are joined with single spaces: "a = x" followed by an indented "y"
        // gives "x y".
        for (size_t j = i + 1; j < nEnd; ++j) value = Trimmed(value + " " + Trimmed(m_lines[j].text));
        return TRUE;
    }
    return FALSE;
}

void CIniText::Record(Edit::Kind kind, const std::string& section, const std::string& option,
                      const std::string& value)
{
    Edit edit;
    edit.kind = kind;
    edit.section = section;
    edit.option = option;
    edit.value = value;
    // Has to run before the lines change, or previous would hold the new value. Section edits have
    // no option name and so no earlier value.
    if (!edit.option.empty()) edit.bHadValue = Get(section, option, edit.previous) != FALSE;
    m_edits.push_back(edit);
}

BOOL CIniText::Replay(const std::vector<Edit>& edits, std::string& conflict)
{
    // The edits go to a copy, so a conflict halfway leaves this object's lines and edits as they
    // were.
    CIniText result(m_bCaseSensitive);
    result.m_lines = m_lines;
    // Each edit is checked against the text as the edits before it left it,
    // as it was when it was first made.
    for (const Edit& edit : edits) {
        if (!edit.option.empty()) {
            std::string current;
            const bool bHas = result.Get(edit.section, edit.option, current) != FALSE;
            // An option that has appeared, vanished or changed is a conflict. If an edit was made
            // when $anonymous was "r" and it is now "rw", the answer is "[/] $anonymous".
            if (bHas != edit.bHadValue || (bHas && current != edit.previous)) {
                conflict = "[" + edit.section + "] " + edit.option;
                return FALSE;
            }
        }
        switch (edit.kind) {
        case Edit::SetOption: result.Set(edit.section, edit.option, edit.value); break;
        case Edit::RemoveOption: result.Remove(edit.section, edit.option); break;
        case Edit::AddEmptySection: result.AddSection(edit.section); break;
        case Edit::RemoveEmptySection: result.RemoveSectionIfEmpty(edit.section); break;
        }
    }
    m_lines = result.m_lines;
    // The copy recorded these edits in its own list, which is lost with it, so they are added here
    // for a later replay.
    m_edits.insert(m_edits.end(), edits.begin(), edits.end());
    return TRUE;
}

// Replaces the last equal option in place, else adds a line to the section, else adds the section
// at the end of the text.
void CIniText::Set(const std::string& section, const std::string& option, const std::string& value)
{
    Record(Edit::SetOption, section, option, value);
    const std::vector<Parsed> parsed = ParseLines();
    const std::string strLine = option + " = " + value;
    // parsed.size() stands for "none found" in both.
    size_t nLastOption = parsed.size(), nLastInSection = parsed.size();
    for (size_t i = 0; i < parsed.size(); ++i) {
        if (!Same(parsed[i].section, section)) continue;
        if (parsed[i].kind == Option) nLastOption = i;
        if (parsed[i].kind != Blank) nLastInSection = i;
    }
    for (size_t i = parsed.size(); i-- > 0;) {
        if (parsed[i].kind == Option && Same(parsed[i].section, section) && Same(parsed[i].name, option)) {
            const size_t nEnd = EndOfOption(parsed, i);
            m_lines[i].text = strLine;
            // The old value's continuation lines must go too, or they would be read as part of the
            // new one.
            m_lines.erase(m_lines.begin() + static_cast<long>(i) + 1, m_lines.begin() + static_cast<long>(nEnd));
            return;
        }
    }
    const std::string eol = NewLine();
    size_t nInsert;
    if (nLastOption < parsed.size()) {
        // After the last option with its continuation lines; inserted any earlier, the new line
        // would take those over as its own.
        nInsert = EndOfOption(parsed, nLastOption);
    } else if (HasSection(section)) {
        // The header itself counts as a line of its section, so this is at least the line below
        // it, and blank lines before the next section stay below the new option.
        nInsert = nLastInSection + 1;
    } else {
        // Without this ending, the next line added would run on from the last one.
        if (!m_lines.empty() && m_lines.back().eol.empty()) m_lines.back().eol = eol;
        if (!m_lines.empty() && !Trimmed(m_lines.back().text).empty()) m_lines.push_back(Line{"", eol});
        m_lines.push_back(Line{"[" + section + "]", eol});
        m_lines.push_back(Line{strLine, eol});
        return;
    }
    // A line added after the file's last line gives that line its ending.
    if (nInsert == m_lines.size() && !m_lines.empty() && m_lines.back().eol.empty()) m_lines.back().eol = eol;
    m_lines.insert(m_lines.begin() + static_cast<long>(nInsert), Line{strLine, eol});
}

// Removes every equal option with its continuation lines; if one stayed, Get would find it. Each
// erase shifts the indices, hence the new parse on every round.
BOOL CIniText::Remove(const std::string& section, const std::string& option)
{
    Record(Edit::RemoveOption, section, option, std::string());
    BOOL bRemoved = FALSE;
    for (;;) {
        const std::vector<Parsed> parsed = ParseLines();
        size_t i = 0;
        while (i < parsed.size() &&
               !(parsed[i].kind == Option && Same(parsed[i].section, section) && Same(parsed[i].name, option)))
            ++i;
        if (i == parsed.size()) return bRemoved;
        m_lines.erase(m_lines.begin() + static_cast<long>(i), m_lines.begin() + static_cast<long>(EndOfOption(parsed, i)));
        bRemoved = TRUE;
    }
}

// In file order, each name once, in the spelling met first.
std::vector<std::string> CIniText::Sections() const
{
    std::vector<std::string> sections;
    for (const Parsed& p : ParseLines()) {
        if (p.kind != Header) continue;
        bool bKnown = false;
        for (const std::string& s : sections) bKnown = bKnown || Same(s, p.section);
        if (!bKnown) sections.push_back(p.section);
    }
    return sections;
}

std::vector<std::string> CIniText::Options(const std::string& section) const
{
    std::vector<std::string> options;
    for (const Parsed& p : ParseLines()) {
        if (p.kind != Option || !Same(p.section, section)) continue;
        bool bKnown = false;
        for (const std::string& o : options) bKnown = bKnown || Same(o, p.name);
        if (!bKnown) options.push_back(p.name);
    }
    return options;
}

BOOL CIniText::HasSection(const std::string& section) const
{
    for (const Parsed& p : ParseLines())
        if (p.kind == Header && Same(p.section, section)) return TRUE;
    return FALSE;
}

void CIniText::AddSection(const std::string& section)
{
    // Recorded even if the section exists, so a replay adds it to a text that lacks it.
    Record(Edit::AddEmptySection, section, std::string(), std::string());
    if (HasSection(section)) return;
    const std::string eol = NewLine();
    if (!m_lines.empty() && m_lines.back().eol.empty()) m_lines.back().eol = eol;
    if (!m_lines.empty() && !Trimmed(m_lines.back().text).empty()) m_lines.push_back(Line{"", eol});
    m_lines.push_back(Line{"[" + section + "]", eol});
}

// Only blank lines may follow the header; a comment is enough to keep the section.
void CIniText::RemoveSectionIfEmpty(const std::string& section)
{
    Record(Edit::RemoveEmptySection, section, std::string(), std::string());
    const std::vector<Parsed> parsed = ParseLines();
    size_t nHeader = parsed.size();
    for (size_t i = 0; i < parsed.size(); ++i) {
        if (parsed[i].kind == Header && Same(parsed[i].section, section)) {
            if (nHeader != parsed.size()) return;  // given twice: left as it is
            nHeader = i;
        } else if (Same(parsed[i].section, section) && parsed[i].kind != Blank && nHeader != parsed.size()) {
            return;
        }
    }
    if (nHeader == parsed.size()) return;
    // Before another section, the blank lines below the header go and the one above stays as
    // separator. At the end of the text, with lines "[a]", "x = 1", "" and "[b]", removing b has
    // nHeader 3 and nEnd 4, so nStart steps back to 2 and the first two lines remain.
    size_t nEnd = nHeader + 1;
    while (nEnd < parsed.size() && parsed[nEnd].kind == Blank) ++nEnd;
    size_t nStart = nHeader;
    // The blank line that separated it from the section before goes too.
    if (nEnd == parsed.size() && nStart > 0 && parsed[nStart - 1].kind == Blank) --nStart;
    m_lines.erase(m_lines.begin() + static_cast<long>(nStart), m_lines.begin() + static_cast<long>(nEnd));
}

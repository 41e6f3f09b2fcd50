// A configuration file in Subversion's INI format (svnserve.conf, passwd,
// authz) held as its lines, so that a change touches only the lines of the
// options it changes: every other line, comment, blank and line ending stays
// byte for byte. Lines are read as CSvnConfigFile describes: "[name]" in the
// first column starts a section, "#" there a comment, "name = value" or
// "name: value" an option, an indented line continues the option above it.
//
// svnserve.conf compares names without regard to ASCII case; passwd and
// authz compare them exactly (user names and paths are case-sensitive).
#pragma once

#include <Afx.h>

#include <string>
#include <vector>

class CIniText {
public:
    explicit CIniText(bool bCaseSensitive) : m_bCaseSensitive(bCaseSensitive) {}

    // Takes the file's bytes. A byte order mark is dropped (it is not written
    // back: authz refuses it).
    void Load(const std::string& text);
    // The bytes to write.
    std::string Text() const;

    // The option's value (the last setting counts; continuation lines are
    // joined with a space). FALSE when the section has no such option.
    BOOL Get(const std::string& section, const std::string& option, std::string& value) const;
    // Sets the option: its last setting is rewritten as "option = value" (its
    // continuation lines go with it); a missing option goes after the
    // section's last option, a missing section to the end of the file.
    void Set(const std::string& section, const std::string& option, const std::string& value);
    // Removes every setting of the option. FALSE when there was none.
    BOOL Remove(const std::string& section, const std::string& option);

    // The section names in the order of the file (each once), and the option
    // names of one section in their order (each once).
    std::vector<std::string> Sections() const;
    std::vector<std::string> Options(const std::string& section) const;
    BOOL HasSection(const std::string& section) const;
    // Adds "[section]" at the end when the file has no such section.
    void AddSection(const std::string& section);
    // Removes the section when it holds nothing but blank lines and its header.
    void RemoveSectionIfEmpty(const std::string& section);

    // Each change since Load, with the value
    // the option had before, so that the same changes can be made again on
    // a newer text of the file.
    struct Edit {
        enum Kind { SetOption, RemoveOption, AddEmptySection, RemoveEmptySection } kind = SetOption;
        std::string section, option, value;
        bool bHadValue = false;
        std::string previous;
    };
    const std::vector<Edit>& Edits() const { return m_edits; }
    // Makes the edits on this text. FALSE, with "[section] option" in
    // conflict, when an option they change does not have here the value it
    // had before the edit (someone else changed it): nothing is changed then.
    BOOL Replay(const std::vector<Edit>& edits, std::string& conflict);

private:
    struct Line {
        std::string text;  // without its line ending
        std::string eol;   // "\r\n", "\n" or "" (the last line)
    };
    enum Kind { Blank, Comment, Header, Option, Continuation, Other };
    struct Parsed {
        Kind kind = Other;
        std::string section;  // the section the line is in (for a header: its own)
        std::string name;     // option name (Option and Continuation)
        size_t nOption = 0;   // Continuation: the line of its option
    };

    std::vector<Parsed> ParseLines() const;
    bool Same(const std::string& a, const std::string& b) const;
    std::string NewLine() const;
    // The line after the option's value (past its continuation lines).
    size_t EndOfOption(const std::vector<Parsed>& parsed, size_t nOption) const;

    void Record(Edit::Kind kind, const std::string& section, const std::string& option, const std::string& value);

    bool m_bCaseSensitive;
    std::vector<Line> m_lines;
    std::vector<Edit> m_edits;
};

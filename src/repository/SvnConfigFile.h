// Subversion's configuration files (a repository's conf\svnserve.conf), read
// the way svnserve reads them:
//   - a UTF-8 byte order mark at the start is skipped; CR is ignored everywhere
//   - "[name]" in the first column starts a section; the name is everything
//     between the brackets, spaces included; the rest of the line is ignored
//   - "#" in the first column makes a comment line (a "#" anywhere else is
//     part of the text: "anon-access = none # comment" has the value
//     "none # comment")
//   - "name = value" or "name: value" in the first column sets an option; the
//     name ends at the first ':' or '='; name and value lose the whitespace
//     around them
//   - an indented line after an option continues its value: a space and the
//     line's text are appended, and trailing whitespace is dropped again (so a
//     value whose first line is empty starts with that space)
//   - an empty or blank line ends a value
//   - refused, as svnserve refuses the whole file: an indented "[" or "#", an
//     option before the first section, an indented line that continues no
//     value, a name without ':' or '=', a "[" without "]"
//   - names of sections and options compare without regard to ASCII case,
//     values as written; of several settings of an option the last counts
//   - a section exists only once it has an option; an option that an existing
//     section lacks is taken from the section [DEFAULT], if there
//   - "%(name)s" in a value stands for another option's value; it is not
//     expanded here (see Get)
#pragma once

#include <Afx.h>

#include <map>
#include <string>

class CSvnConfigFile {
public:
    // Parses the file's bytes. FALSE, in Subversion's words with the line's
    // number ("line 3: Section header expected"), for a text svnserve
    // refuses; the object then holds no options.
    BOOL Parse(const std::string& text, CString& strError);

    // The option's value as written (UTF-8), following the [DEFAULT] rule.
    // FALSE when it is not set.
    BOOL Get(const std::string& section, const std::string& option, std::string& value) const;

private:
    typedef std::map<std::string, std::string> Options;
    std::map<std::string, Options> m_sections;  // by lower-cased names
};

// Whether a value holds a reference to another option, "%(name)s", which
// svnserve replaces and this reader does not.
bool HasOptionReference(const std::string& value);

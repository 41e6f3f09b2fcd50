/*
 * Translates between rule structs and the lines of an access file held in a CIniText, which the
 * caller loads and saves. The write functions compare with what the file says now, so that lines
 * already right are mostly left alone and no needless edits are recorded. Lines of other forms are
 * not turned into rules; HasCustomRules reports those that bear on a repository.
 */
#include "access/AuthzFile.h"

#include "common/Utf8Text.h"

namespace {

const char kRoot[] = "/";
const char kAnonymous[] = "$anonymous";
const char kAuthenticated[] = "$authenticated";

std::string SectionOf(const CString& strRepository)
{
    return EncodeUtf8(strRepository) + ":/";
}

// Names that are not plain users: tokens, groups, aliases, inversions and "*". An empty name comes
// from a line such as "= rw".
bool IsTokenOrSyntax(const std::string& name)
{
    return name.empty() || name[0] == '$' || name[0] == '@' || name[0] == '&' || name[0] == '~' || name[0] == '*';
}

std::string Value(const CIniText& file, const std::string& section, const std::string& option)
{
    std::string value;
    file.Get(section, option, value);
    return value;
}

}  // namespace

// A missing $anonymous line means no anonymous read, while a missing $authenticated line means
// logged-in users may write. An empty file thus gives the same values as a fresh RootRules.
RootRules ReadRootRules(const CIniText& file)
{
    RootRules rules;
    rules.bAnonymousRead = Value(file, kRoot, kAnonymous).find('r') != std::string::npos;
    std::string value;
    rules.bLoggedInWrite = !file.Get(kRoot, kAuthenticated, value) || value.find('w') != std::string::npos;
    return rules;
}

void WriteRootRules(CIniText& file, const RootRules& rules)
{
    if (rules.bAnonymousRead) {
        if (Value(file, kRoot, kAnonymous) != "r") file.Set(kRoot, kAnonymous, "r");
    } else {
        std::string value;
        // Looked up first because Remove records an edit even when there is nothing to remove.
        if (file.Get(kRoot, kAnonymous, value)) file.Remove(kRoot, kAnonymous);
    }
    const char* pszAuthenticated = rules.bLoggedInWrite ? "rw" : "r";
    if (Value(file, kRoot, kAuthenticated) != pszAuthenticated || !file.HasSection(kRoot))
        file.Set(kRoot, kAuthenticated, pszAuthenticated);
}

RepositoryRules ReadRepositoryRules(const CIniText& file, const CString& strRepository)
{
    RepositoryRules rules;
    const std::string section = SectionOf(strRepository);
    std::string value;
    // The $authenticated line marks a section as this program's: without it, "alice = rw" alone
    // still reads as RuleAsRoot with no writers.
    if (!file.Get(section, kAuthenticated, value)) return rules;
    for (const std::string& name : file.Options(section)) {
        if (IsTokenOrSyntax(name)) continue;
        if (Value(file, section, name) == "rw") rules.writers.push_back(DecodeUtf8(name));
    }
    rules.rule = rules.writers.empty() ? RuleReadOnly : RuleListedWriters;
    return rules;
}

void WriteRepositoryRules(CIniText& file, const CString& strRepository, const RepositoryRules& rules)
{
    const std::string section = SectionOf(strRepository);
    const RepositoryRules current = ReadRepositoryRules(file, strRepository);
    // The writers this program put there go; others' lines stay.
    for (const CString& strWriter : current.writers) file.Remove(section, EncodeUtf8(strWriter));
    if (rules.rule == RuleAsRoot) {
        if (current.rule != RuleAsRoot) file.Remove(section, kAuthenticated);
        file.RemoveSectionIfEmpty(section);
        return;
    }
    // Set before the writers, so that in a new section this line comes first and theirs follow it.
    if (Value(file, section, kAuthenticated) != "r" || current.rule == RuleAsRoot) file.Set(section, kAuthenticated, "r");
    if (rules.rule == RuleListedWriters)
        for (const CString& strWriter : rules.writers) file.Set(section, EncodeUtf8(strWriter), "rw");
}

bool HasCustomRules(const CIniText& file, const CString& strRepository)
{
    const std::string own = SectionOf(strRepository);
    // With the colon, "project:" matches "project:/trunk" but not "project2:/trunk".
    const std::string prefix = EncodeUtf8(strRepository) + ":";
    for (const std::string& section : file.Sections()) {
        if (section == kRoot) {
            for (const std::string& name : file.Options(section))
                if (name != kAnonymous && name != kAuthenticated) return true;
        } else if (section == own) {
            for (const std::string& name : file.Options(section)) {
                if (name == kAuthenticated) continue;
                if (IsTokenOrSyntax(name) || Value(file, section, name) != "rw") return true;
            }
        } else if (section.compare(0, prefix.size(), prefix) == 0 || section[0] == '/' || section == "groups" ||
                   section == "aliases") {
            // Rules for paths of this repository or of every repository, and
            // the groups and aliases such rules use.
            if (!file.Options(section).empty()) return true;
        }
    }
    return false;
}

void RemoveUserFromRules(CIniText& file, const CString& strName)
{
    const std::string name = EncodeUtf8(strName);
    for (const std::string& section : file.Sections()) {
        const size_t nColon = section.find(":/");
        // Only top sections pass: in "project:/" the match at 7 plus 2 equals the size 9, in
        // "project:/trunk" it does not. $authenticated stays, so a repository that loses its last
        // writer becomes read-only rather than falling back to the root's rule.
        if (nColon == std::string::npos || nColon + 2 != section.size()) continue;
        std::string value;
        if (file.Get(section, kAuthenticated, value) && file.Get(section, name, value) && value == "rw")
            file.Remove(section, name);
    }
}

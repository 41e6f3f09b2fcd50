#include "RecordingFirewall.h"

namespace testsupport {

void RecordingFirewall::SetUnavailable(bool bUnavailable)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bUnavailable = bUnavailable;
}

void RecordingFirewall::RefuseChanges(HRESULT hr)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hrChange = hr;
}

std::vector<std::wstring> RecordingFirewall::Calls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

std::wstring RecordingFirewall::RuleProgram() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_program;
}

LONG RecordingFirewall::RuleProfiles() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lProfiles;
}

HRESULT RecordingFirewall::AddProgramRule(const CString& strProgram, LONG lProfiles)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(L"Add " + strProgram.Str() + L" " + FirewallProfileNames(lProfiles).Str());
    if (m_bUnavailable) return kFirewallUnavailable;
    if (FAILED(m_hrChange)) return m_hrChange;
    m_program = strProgram.Str();
    m_lProfiles = lProfiles;
    return S_OK;
}

HRESULT RecordingFirewall::RemoveProgramRule()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(L"Remove");
    if (m_bUnavailable) return kFirewallUnavailable;
    if (FAILED(m_hrChange)) return m_hrChange;
    m_program.clear();
    m_lProfiles = 0;
    return S_OK;
}

HRESULT RecordingFirewall::ReadStanding(const CString& strProgram, unsigned nPort, FirewallStanding& standing)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(L"Standing " + strProgram.Str() + L" " + std::to_wstring(nPort));
    standing = FirewallStanding();
    if (m_bUnavailable) return kFirewallUnavailable;
    if (!m_program.empty() && ::lstrcmpiW(m_program.c_str(), strProgram) == 0) standing.lAllowing = m_lProfiles;
    for (const BlockRule& rule : m_blockRules) {
        const bool bNamesProgram = ::lstrcmpiW(rule.program.c_str(), strProgram) == 0;
        if (!rule.program.empty() && !bNamesProgram) continue;
        FirewallBlockRule found;
        found.strName = rule.name.c_str();
        found.lProfiles = rule.lProfiles;
        found.bNamesProgram = bNamesProgram;
        standing.blockRules.push_back(found);
    }
    standing.lCurrent = m_lCurrent;
    standing.lEnabled = m_lEnabled;
    return S_OK;
}

HRESULT RecordingFirewall::ProgramRule(CString& strProgram, LONG& lProfiles)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(L"Rule");
    strProgram.Empty();
    lProfiles = 0;
    if (m_bUnavailable) return kFirewallUnavailable;
    strProgram = m_program.c_str();
    lProfiles = m_lProfiles;
    return S_OK;
}

HRESULT RecordingFirewall::RemoveBlockRule(const CString& strName, const CString& strProgram)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(L"RemoveBlock " + strName.Str() + L" " + strProgram.Str());
    if (m_bUnavailable) return kFirewallUnavailable;
    if (FAILED(m_hrChange)) return m_hrChange;
    bool bRemoved = false;
    for (auto it = m_blockRules.begin(); it != m_blockRules.end();) {
        if (it->name == strName.Str() && !it->program.empty() && ::lstrcmpiW(it->program.c_str(), strProgram) == 0) {
            it = m_blockRules.erase(it);
            bRemoved = true;
        } else {
            ++it;
        }
    }
    return bRemoved ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

void RecordingFirewall::AddBlockRule(const std::wstring& name, const std::wstring& program, LONG lProfiles)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_blockRules.push_back(BlockRule{name, program, lProfiles});
}

std::vector<std::wstring> RecordingFirewall::BlockRuleNames() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::wstring> names;
    for (const BlockRule& rule : m_blockRules) names.push_back(rule.name);
    return names;
}

void RecordingFirewall::SetCurrentProfiles(LONG lProfiles)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_lCurrent = lProfiles;
}

void RecordingFirewall::SetEnabledProfiles(LONG lProfiles)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_lEnabled = lProfiles;
}

}  // namespace testsupport

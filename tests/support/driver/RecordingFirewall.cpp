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

HRESULT RecordingFirewall::ProfilesAllowing(const CString& strProgram, unsigned nPort, LONG& lProfiles)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(L"Allowing " + strProgram.Str() + L" " + std::to_wstring(nPort));
    lProfiles = 0;
    if (m_bUnavailable) return kFirewallUnavailable;
    if (!m_program.empty() && ::lstrcmpiW(m_program.c_str(), strProgram) == 0) lProfiles = m_lProfiles;
    return S_OK;
}

}  // namespace testsupport

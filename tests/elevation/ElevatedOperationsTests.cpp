// The elevated run's side: each operation's request reaches the matching
// member of the operations with exactly the values it was built from; a
// request with wrong arguments is refused with a reason that names them, and
// the result lands in the result file and the exit code.
#include "elevation/ElevatedOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "elevation/ElevatedResultFile.h"

namespace {

// Records each call as one line of text and answers with a chosen result.
class RecordingOperations : public IElevatedOperations {
public:
    std::vector<std::wstring> calls;
    ElevatedResult answer;

    ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid) override
    {
        return Record(L"CreateService " + Setup(setup) + L" sid=" + strUserSid.Str());
    }
    ElevatedResult DeleteService() override { return Record(L"DeleteService"); }
    ElevatedResult ReconfigureService(const ServiceSetup& setup) override
    {
        return Record(L"ReconfigureService " + Setup(setup));
    }
    ElevatedResult SetServiceStartType(DWORD dwStartType) override
    {
        return Record(L"SetServiceStartType " + std::to_wstring(dwStartType));
    }
    ElevatedResult GrantServiceRights(const CString& strUserSid) override
    {
        return Record(L"GrantServiceRights " + strUserSid.Str());
    }
    ElevatedResult WriteMachineRunValue(const CString& strExecutable) override
    {
        return Record(L"WriteMachineRunValue [" + strExecutable.Str() + L"]");
    }
    ElevatedResult DeleteMachineRunValue() override { return Record(L"DeleteMachineRunValue"); }
    ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) override
    {
        return Record(L"AddFirewallRule [" + strProgram.Str() + L"] " + std::to_wstring(lProfiles));
    }
    ElevatedResult RemoveFirewallRule() override { return Record(L"RemoveFirewallRule"); }

private:
    static std::wstring Setup(const ServiceSetup& setup)
    {
        return L"[" + setup.strExecutable.Str() + L"] [" + setup.strRepositoryRoot.Str() + L"] [" +
               setup.strPort.Str() + L"] " + std::to_wstring(setup.dwStartType);
    }
    ElevatedResult Record(const std::wstring& call)
    {
        calls.push_back(call);
        return answer;
    }
};

// Builds the request, puts it on a command line and carries it out as the
// elevated run does.
DWORD RunThroughCommandLine(const ElevatedRequest& request, IElevatedOperations& operations)
{
    CString strCommandLine;
    EXPECT_TRUE(BuildElevatedCommandLine(L"C:\\Depotwarden\\depotwarden.exe", request, strCommandLine));
    DWORD dwExitCode = 0xDEAD;
    EXPECT_TRUE(RunElevatedCommandLine(strCommandLine, operations, dwExitCode));
    return dwExitCode;
}

ServiceSetup MakeSetup(DWORD dwStartType, const wchar_t* pszPort)
{
    ServiceSetup setup;
    setup.strExecutable = L"C:\\Windows\\SysWOW64\\svn bin\\svnserve.exe";
    setup.strRepositoryRoot = L"D:\\R\u00e9pos\\";
    setup.strPort = pszPort;
    setup.dwStartType = dwStartType;
    return setup;
}

struct DispatchCase {
    ElevatedRequest request;
    const wchar_t* call;
};

TEST(ElevatedOperationsTest, EachRequestReachesItsOperationWithItsValues)
{
    const DispatchCase cases[] = {
        {elevated::CreateService(MakeSetup(SERVICE_AUTO_START, L"3691"), L"S-1-5-21-1-2-3-1001"),
         L"CreateService [C:\\Windows\\SysWOW64\\svn bin\\svnserve.exe] [D:\\R\u00e9pos\\] [3691] 2 "
         L"sid=S-1-5-21-1-2-3-1001"},
        {elevated::DeleteService(), L"DeleteService"},
        {elevated::ReconfigureService(MakeSetup(SERVICE_DEMAND_START, L"")),
         L"ReconfigureService [C:\\Windows\\SysWOW64\\svn bin\\svnserve.exe] [D:\\R\u00e9pos\\] [] 3"},
        {elevated::SetStartType(SERVICE_AUTO_START), L"SetServiceStartType 2"},
        {elevated::SetStartType(SERVICE_DEMAND_START), L"SetServiceStartType 3"},
        {elevated::GrantServiceRights(L"S-1-5-21-1-2-3-1001"), L"GrantServiceRights S-1-5-21-1-2-3-1001"},
        {elevated::WriteRunValue(L"C:\\Program Files\\Depotwarden\\depotwarden.exe"),
         L"WriteMachineRunValue [C:\\Program Files\\Depotwarden\\depotwarden.exe]"},
        {elevated::DeleteRunValue(), L"DeleteMachineRunValue"},
        {elevated::AddFirewallRule(L"C:\\svn\\svnserve.exe", kDefaultFirewallProfiles),
         L"AddFirewallRule [C:\\svn\\svnserve.exe] 3"},
        {elevated::AddFirewallRule(L"C:\\svn\\svnserve.exe", kFirewallAllProfiles),
         L"AddFirewallRule [C:\\svn\\svnserve.exe] 7"},
        {elevated::AddFirewallRule(L"C:\\svn\\svnserve.exe", kFirewallPublic), L"AddFirewallRule [C:\\svn\\svnserve.exe] 4"},
        {elevated::RemoveFirewallRule(), L"RemoveFirewallRule"},
    };
    for (const DispatchCase& c : cases) {
        RecordingOperations operations;
        operations.answer = ElevatedResult::Failed(ERROR_SERVICE_EXISTS, L"exists");
        EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_EXISTS), RunThroughCommandLine(c.request, operations));
        EXPECT_EQ(std::vector<std::wstring>{c.call}, operations.calls);
    }
}

struct FaultCase {
    const char* name;
    const wchar_t* operation;
    std::vector<CString> arguments;
    DWORD dwError;
    const wchar_t* reason;
};

const FaultCase kFaultCases[] = {
    {"UnknownOperation", L"format-disk", {}, ERROR_INVALID_FUNCTION,
     L"The elevated run does not know the operation \"format-disk\"."},
    {"TooFewArguments", L"create-service", {L"C:\\svnserve.exe", L"C:\\Repos", L"", L"auto"},
     ERROR_INVALID_PARAMETER, L"The operation \"create-service\" takes 5 argument(s), not 4."},
    {"ArgumentsWhereNoneBelong", L"delete-service", {L"x"}, ERROR_INVALID_PARAMETER,
     L"The operation \"delete-service\" takes 0 argument(s), not 1."},
    {"StartType", L"set-start-type", {L"disabled"}, ERROR_INVALID_PARAMETER,
     L"The operation \"set-start-type\" was given an invalid start type: \"disabled\"."},
    {"PortWithOptions", L"reconfigure-service", {L"C:\\svnserve.exe", L"C:\\Repos", L"80 --foo", L"auto"},
     ERROR_INVALID_PARAMETER, L"The operation \"reconfigure-service\" was given an invalid port: \"80 --foo\"."},
    {"PortTooLarge", L"create-service", {L"C:\\svnserve.exe", L"C:\\Repos", L"65536", L"auto", L"S-1-5-18"},
     ERROR_INVALID_PARAMETER, L"The operation \"create-service\" was given an invalid port: \"65536\"."},
    {"EmptyExecutable", L"create-service", {L"", L"C:\\Repos", L"", L"auto", L"S-1-5-18"}, ERROR_INVALID_PARAMETER,
     L"The operation \"create-service\" was given an invalid server executable: \"\"."},
    {"EmptyRoot", L"reconfigure-service", {L"C:\\svnserve.exe", L"", L"", L"demand"}, ERROR_INVALID_PARAMETER,
     L"The operation \"reconfigure-service\" was given an invalid repository root: \"\"."},
    {"EmptySid", L"create-service", {L"C:\\svnserve.exe", L"C:\\Repos", L"", L"auto", L""},
     ERROR_INVALID_PARAMETER, L"The operation \"create-service\" was given an invalid user SID: \"\"."},
    {"ProfileTwice", L"add-firewall-rule", {L"C:\\svnserve.exe", L"private,private"}, ERROR_INVALID_PARAMETER,
     L"The operation \"add-firewall-rule\" was given an invalid list of firewall profiles: \"private,private\"."},
    {"NoProfile", L"add-firewall-rule", {L"C:\\svnserve.exe", L""}, ERROR_INVALID_PARAMETER,
     L"The operation \"add-firewall-rule\" was given an invalid list of firewall profiles: \"\"."},
    {"UnknownProfile", L"add-firewall-rule", {L"C:\\svnserve.exe", L"domain,home"}, ERROR_INVALID_PARAMETER,
     L"The operation \"add-firewall-rule\" was given an invalid list of firewall profiles: \"domain,home\"."},
    {"EmptyRunValueProgram", L"write-run-value", {L""}, ERROR_INVALID_PARAMETER,
     L"The operation \"write-run-value\" was given an invalid executable: \"\"."},
};

class ElevatedResultFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), CreateElevatedResultFile(m_path)); }
    void TearDown() override { ::DeleteFileW(m_path); }

    CString m_path;
};

TEST_F(ElevatedResultFileTest, AFaultyRequestIsRefusedWithAReasonAndReachesNoOperation)
{
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.name);
        ElevatedRequest request;
        request.strOperation = c.operation;
        request.arguments = c.arguments;
        request.strResultFile = m_path;
        RecordingOperations operations;
        EXPECT_EQ(c.dwError, RunThroughCommandLine(request, operations));
        EXPECT_TRUE(operations.calls.empty());

        ElevatedResult written;
        ASSERT_TRUE(ReadElevatedResultFile(m_path, written));
        EXPECT_EQ(c.dwError, written.dwError);
        EXPECT_EQ(std::wstring(c.reason), written.strReason.Str());
    }
}

TEST_F(ElevatedResultFileTest, TheOperationsResultGoesToTheFileAndTheExitCode)
{
    RecordingOperations operations;
    operations.answer = ElevatedResult::Failed(ERROR_ACCESS_DENIED, L"Zugriff verweigert: \u00c4 \u65e5\u672c \U0001F600\r\nline 2");
    ElevatedRequest request = elevated::DeleteService();
    request.strResultFile = m_path;
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), RunThroughCommandLine(request, operations));
    ElevatedResult written;
    ASSERT_TRUE(ReadElevatedResultFile(m_path, written));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), written.dwError);
    EXPECT_EQ(operations.answer.strReason.Str(), written.strReason.Str());

    // Success overwrites the earlier contents.
    operations.answer = ElevatedResult::Done();
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), RunThroughCommandLine(request, operations));
    ASSERT_TRUE(ReadElevatedResultFile(m_path, written));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), written.dwError);
    EXPECT_TRUE(written.strReason.IsEmpty());
}

TEST_F(ElevatedResultFileTest, AMalformedCommandLineIsRefusedIntoItsResultFile)
{
    RecordingOperations operations;
    DWORD dwExitCode = 0;
    const std::wstring commandLine = L"depotwarden.exe --elevated --result \"" + m_path.Str() + L"\"";
    EXPECT_TRUE(RunElevatedCommandLine(commandLine.c_str(), operations, dwExitCode));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), dwExitCode);
    EXPECT_TRUE(operations.calls.empty());
    ElevatedResult written;
    ASSERT_TRUE(ReadElevatedResultFile(m_path, written));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), written.dwError);
    EXPECT_FALSE(written.strReason.IsEmpty());
}

TEST_F(ElevatedResultFileTest, OnlyAnExistingFileIsWrittenAndAnEmptyOneHoldsNoResult)
{
    ElevatedResult read;
    EXPECT_FALSE(ReadElevatedResultFile(m_path, read)) << "a new file is empty";
    const CString strMissing = m_path + L".missing";
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), WriteElevatedResultFile(strMissing, ElevatedResult::Done()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(strMissing));
    EXPECT_FALSE(ReadElevatedResultFile(strMissing, read));
}

TEST(ElevatedOperationsTest, AnOrdinaryStartIsNoElevatedRun)
{
    RecordingOperations operations;
    for (const wchar_t* commandLine : {L"\"C:\\Depotwarden\\depotwarden.exe\" ", L"depotwarden.exe /x"}) {
        DWORD dwExitCode = 0xDEAD;
        EXPECT_FALSE(RunElevatedCommandLine(commandLine, operations, dwExitCode));
    }
    EXPECT_TRUE(operations.calls.empty());
}

}  // namespace

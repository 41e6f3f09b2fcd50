#include "elevation/ElevatedOperations.h"

#include "elevation/ElevatedResultFile.h"
#include "network/ListenPort.h"

namespace {

constexpr wchar_t kAutoStart[] = L"auto";
constexpr wchar_t kDemandStart[] = L"demand";

// Reasons for a request the elevated run refuses.
constexpr wchar_t kUnknownOperation[] = L"The elevated run does not know the operation \"%s\".";
constexpr wchar_t kWrongArgumentCount[] = L"The operation \"%s\" takes %d argument(s), not %d.";
constexpr wchar_t kInvalidArgument[] = L"The operation \"%s\" was given an invalid %s: \"%s\".";
constexpr wchar_t kMalformedCommandLine[] = L"The elevated run's command line names no operation.";

CString StartTypeName(DWORD dwStartType)
{
    return dwStartType == SERVICE_AUTO_START ? kAutoStart : kDemandStart;
}

ElevatedRequest Request(LPCWSTR pszOperation, std::vector<CString> arguments = {})
{
    ElevatedRequest request;
    request.strOperation = pszOperation;
    request.arguments = std::move(arguments);
    return request;
}

// Reads a request's arguments, collecting the first fault as the reason.
class ArgumentReader {
public:
    explicit ArgumentReader(const ElevatedRequest& request) : m_request(request) {}

    bool HasCount(int nExpected)
    {
        const int nGiven = static_cast<int>(m_request.arguments.size());
        if (nGiven == nExpected) return true;
        CString strReason;
        strReason.Format(kWrongArgumentCount, m_request.strOperation.GetString(), nExpected, nGiven);
        m_fault = ElevatedResult::Failed(ERROR_INVALID_PARAMETER, strReason);
        return false;
    }

    const CString& Text(size_t i) const { return m_request.arguments[i]; }

    bool NonEmpty(size_t i, LPCWSTR pszWhat) { return Check(!Text(i).IsEmpty(), i, pszWhat); }

    bool StartType(size_t i, DWORD& dwStartType)
    {
        dwStartType = Text(i) == kAutoStart ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
        return Check(Text(i) == kAutoStart || Text(i) == kDemandStart, i, L"start type");
    }

    bool Port(size_t i) { return Check(IsValidListenPort(Text(i)) != FALSE, i, L"port"); }

    bool Profiles(size_t i, LONG& lProfiles)
    {
        return Check(ParseFirewallProfileNames(Text(i), lProfiles) != FALSE, i, L"list of firewall profiles");
    }

    bool Setup(ServiceSetup& setup)
    {
        setup.strExecutable = Text(0);
        setup.strRepositoryRoot = Text(1);
        setup.strPort = Text(2);
        return NonEmpty(0, L"server executable") && NonEmpty(1, L"repository root") && Port(2) &&
               StartType(3, setup.dwStartType);
    }

    const ElevatedResult& Fault() const { return m_fault; }

private:
    bool Check(bool bValid, size_t i, LPCWSTR pszWhat)
    {
        if (bValid) return true;
        CString strReason;
        strReason.Format(kInvalidArgument, m_request.strOperation.GetString(), pszWhat, Text(i).GetString());
        m_fault = ElevatedResult::Failed(ERROR_INVALID_PARAMETER, strReason);
        return false;
    }

    const ElevatedRequest& m_request;
    ElevatedResult m_fault;
};

ElevatedResult Dispatch(const ElevatedRequest& request, IElevatedOperations& operations)
{
    ArgumentReader args(request);
    const CString& op = request.strOperation;
    if (op == elevated::kCreateService) {
        ServiceSetup setup;
        if (!args.HasCount(5) || !args.Setup(setup) || !args.NonEmpty(4, L"user SID")) return args.Fault();
        return operations.CreateService(setup, args.Text(4));
    }
    if (op == elevated::kDeleteService) {
        if (!args.HasCount(0)) return args.Fault();
        return operations.DeleteService();
    }
    if (op == elevated::kReconfigureService) {
        ServiceSetup setup;
        if (!args.HasCount(4) || !args.Setup(setup)) return args.Fault();
        return operations.ReconfigureService(setup);
    }
    if (op == elevated::kSetStartType) {
        DWORD dwStartType = 0;
        if (!args.HasCount(1) || !args.StartType(0, dwStartType)) return args.Fault();
        return operations.SetServiceStartType(dwStartType);
    }
    if (op == elevated::kGrantServiceRights) {
        if (!args.HasCount(1) || !args.NonEmpty(0, L"user SID")) return args.Fault();
        return operations.GrantServiceRights(args.Text(0));
    }
    if (op == elevated::kWriteRunValue) {
        if (!args.HasCount(1) || !args.NonEmpty(0, L"executable")) return args.Fault();
        return operations.WriteMachineRunValue(args.Text(0));
    }
    if (op == elevated::kDeleteRunValue) {
        if (!args.HasCount(0)) return args.Fault();
        return operations.DeleteMachineRunValue();
    }
    if (op == elevated::kAddFirewallRule) {
        LONG lProfiles = 0;
        if (!args.HasCount(2) || !args.NonEmpty(0, L"program") || !args.Profiles(1, lProfiles)) return args.Fault();
        return operations.AddFirewallRule(args.Text(0), lProfiles);
    }
    if (op == elevated::kRemoveFirewallRule) {
        if (!args.HasCount(0)) return args.Fault();
        return operations.RemoveFirewallRule();
    }
    CString strReason;
    strReason.Format(kUnknownOperation, op.GetString());
    return ElevatedResult::Failed(ERROR_INVALID_FUNCTION, strReason);
}

DWORD Finish(const CString& strResultFile, const ElevatedResult& result)
{
    if (!strResultFile.IsEmpty()) WriteElevatedResultFile(strResultFile, result);
    return result.dwError;
}

}  // namespace

ElevatedResult ElevatedResult::Failed(DWORD dwError, const CString& strReason)
{
    ElevatedResult result;
    result.dwError = dwError;
    result.strReason = strReason;
    return result;
}

namespace elevated {

ElevatedRequest CreateService(const ServiceSetup& setup, const CString& strUserSid)
{
    return Request(kCreateService, {setup.strExecutable, setup.strRepositoryRoot, setup.strPort,
                                    StartTypeName(setup.dwStartType), strUserSid});
}

ElevatedRequest DeleteService()
{
    return Request(kDeleteService);
}

ElevatedRequest ReconfigureService(const ServiceSetup& setup)
{
    return Request(kReconfigureService, {setup.strExecutable, setup.strRepositoryRoot, setup.strPort,
                                         StartTypeName(setup.dwStartType)});
}

ElevatedRequest SetStartType(DWORD dwStartType)
{
    return Request(kSetStartType, {StartTypeName(dwStartType)});
}

ElevatedRequest GrantServiceRights(const CString& strUserSid)
{
    return Request(kGrantServiceRights, {strUserSid});
}

ElevatedRequest WriteRunValue(const CString& strExecutable)
{
    return Request(kWriteRunValue, {strExecutable});
}

ElevatedRequest DeleteRunValue()
{
    return Request(kDeleteRunValue);
}

ElevatedRequest AddFirewallRule(const CString& strProgram, LONG lProfiles)
{
    return Request(kAddFirewallRule, {strProgram, FirewallProfileNames(lProfiles)});
}

ElevatedRequest RemoveFirewallRule()
{
    return Request(kRemoveFirewallRule);
}

}  // namespace elevated

DWORD RunElevatedRequest(const ElevatedRequest& request, IElevatedOperations& operations)
{
    return Finish(request.strResultFile, Dispatch(request, operations));
}

BOOL RunElevatedCommandLine(LPCWSTR pszCommandLine, IElevatedOperations& operations, DWORD& dwExitCode)
{
    dwExitCode = ERROR_SUCCESS;
    ElevatedRequest request;
    switch (ParseElevatedCommandLine(pszCommandLine, request)) {
    case ElevatedCommandLineKind::NotElevated:
        return FALSE;
    case ElevatedCommandLineKind::Malformed:
        dwExitCode = Finish(request.strResultFile,
                            ElevatedResult::Failed(ERROR_INVALID_PARAMETER, kMalformedCommandLine));
        return TRUE;
    case ElevatedCommandLineKind::Elevated:
        dwExitCode = RunElevatedRequest(request, operations);
        return TRUE;
    }
    return TRUE;
}

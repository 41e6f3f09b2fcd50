/*
 * Turns administrative operations into requests made of plain strings, and turns such requests
 * back into typed calls. The builders in the elevated namespace put the arguments in fixed
 * positions, and Dispatch reads them from the same positions through ArgumentReader, so a builder
 * and its branch must change together. RunElevatedCommandLine joins the steps: it parses the
 * command line, wraps the operations so that the program checks itself before one acts, looks up
 * the asking user where an operation needs one, dispatches, replies and sets the exit code. A
 * refused argument ends the request before the operations are called.
 */
#include "elevation/ElevatedOperations.h"

#include "elevation/ElevatedArguments.h"
#include "elevation/ElevatedReply.h"
#include "elevation/ElevatedSelf.h"
#include "network/ListenPort.h"

namespace {

// StartTypeName writes these words and ArgumentReader::StartType compares with them exactly, case
// included, so both directions must keep using the same constants.
constexpr wchar_t kAutoStart[] = L"auto";
constexpr wchar_t kDemandStart[] = L"demand";

// Reasons for a request the elevated run refuses.
constexpr wchar_t kUnknownOperation[] = L"The elevated run does not know the operation \"%s\".";
// The placeholders take the operation, the expected count and the given count, in that order;
// HasCount passes both counts as int to match %d.
constexpr wchar_t kWrongArgumentCount[] = L"The operation \"%s\" takes %d argument(s), not %d.";
constexpr wchar_t kInvalidArgument[] = L"The operation \"%s\" was given an invalid %s: \"%s\".";
constexpr wchar_t kControlCharacter[] =
    L"The operation \"%s\" was given an argument with a control character (a line break, for example).";
constexpr wchar_t kAskerUnknown[] =
    L"The operation \"%s\" gives rights to the user who asks for it, and only a running copy of Depotwarden "
    L"that waits for the answer can say who that is.";
constexpr wchar_t kNotAbsolute[] = L"The operation \"%s\" was given a %s that is not an absolute path: \"%s\".";

// Every value but SERVICE_AUTO_START travels as "demand", so SERVICE_DISABLED would arrive as a
// demand start.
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
    // Keeps a reference, so the request must outlive the reader. Each check returns false and
    // stores its reason in m_fault; callers chain the checks with short-circuit operators, which
    // is what keeps the first reason from being overwritten by a later one.
    explicit ArgumentReader(const ElevatedRequest& request) : m_request(request) {}

    // Has to pass before any check that takes an index, because Text reads the vector without a
    // bounds test.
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

    // No argument of the request holds a control character; the reason
    // does not quote it.
    bool PlainText()
    {
        for (const CString& strArgument : m_request.arguments) {
            if (!HasControlCharacter(strArgument)) continue;
            CString strReason;
            strReason.Format(kControlCharacter, m_request.strOperation.GetString());
            m_fault = ElevatedResult::Failed(ERROR_INVALID_PARAMETER, strReason);
            return false;
        }
        return true;
    }

    // Tests for emptiness first, so an empty argument is reported as an invalid value and only a
    // non-empty one as a path that is not absolute.
    bool Path(size_t i, LPCWSTR pszWhat)
    {
        if (!NonEmpty(i, pszWhat)) return false;
        if (IsAbsolutePath(Text(i))) return true;
        CString strReason;
        strReason.Format(kNotAbsolute, m_request.strOperation.GetString(), pszWhat, Text(i).GetString());
        m_fault = ElevatedResult::Failed(ERROR_INVALID_PARAMETER, strReason);
        return false;
    }

    // A SID as text: "S-" and then digits and hyphens.
    bool Sid(size_t i)
    {
        const CString& strSid = Text(i);
        // "S-" alone is refused by the length test, and anything over 200 characters too.
        // "S-1-5-18" passes: 8 characters, the right prefix, then only digits and hyphens from
        // index 2 on. This is a test of form; it does not look up whether such an account exists.
        bool bValid = strSid.GetLength() > 2 && strSid.GetLength() <= 200 && strSid.Left(2) == L"S-";
        for (int k = 2; bValid && k < strSid.GetLength(); ++k) {
            bValid = (strSid[k] >= L'0' && strSid[k] <= L'9') || strSid[k] == L'-';
        }
        return Check(bValid, i, L"user SID");
    }

    bool StartType(size_t i, DWORD& dwStartType)
    {
        // The output is written even when the check fails: any text other than "auto" leaves
        // SERVICE_DEMAND_START here. Callers may use it only after a true result.
        dwStartType = Text(i) == kAutoStart ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
        return Check(Text(i) == kAutoStart || Text(i) == kDemandStart, i, L"start type");
    }

    bool Port(size_t i) { return Check(IsValidListenPort(Text(i)) != FALSE, i, L"port"); }

    // "HH:MM", 00:00 to 23:59.
    bool Time(size_t i, WORD& wHour, WORD& wMinute)
    {
        const CString& strTime = Text(i);
        // The length test comes first and short-circuits, so the indexes up to 4 used here and in
        // the loop below stay inside the string.
        bool bValid = strTime.GetLength() == 5 && strTime[2] == L':';
        for (int k : {0, 1, 3, 4}) bValid = bValid && strTime[k] >= L'0' && strTime[k] <= L'9';
        if (bValid) {
            // "23:59" gives 2 * 10 + 3 = 23 and 5 * 10 + 9 = 59. "24:00" has the right form but
            // fails the range test after the outputs were already written, so they count only when
            // the result is true.
            wHour = static_cast<WORD>((strTime[0] - L'0') * 10 + (strTime[1] - L'0'));
            wMinute = static_cast<WORD>((strTime[3] - L'0') * 10 + (strTime[4] - L'0'));
            bValid = wHour < 24 && wMinute < 60;
        }
        return Check(bValid, i, L"time");
    }

    bool Profiles(size_t i, LONG& lProfiles)
    {
        return Check(ParseFirewallProfileNames(Text(i), lProfiles) != FALSE, i, L"list of firewall profiles");
    }

    // Reads positions 0 to 3, the part that the create and reconfigure requests share; the caller
    // must have checked the count. The texts are copied before they are checked, so setup is
    // usable only when this returns true.
    bool Setup(ServiceSetup& setup)
    {
        setup.strExecutable = Text(0);
        setup.strRepositoryRoot = Text(1);
        setup.strPort = Text(2);
        return Path(0, L"server executable") && Path(1, L"repository root") && Port(2) &&
               StartType(3, setup.dwStartType);
    }

    // Meaningful only after a check has returned false. Until then it is a default ElevatedResult,
    // whose code is ERROR_SUCCESS, so returning it without a failed check would report an
    // operation as done that never ran.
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

// Compares the operation's name with each known one, exactly and with case. Each branch checks the
// count, then the values, and only then calls the operation, whose result is passed back
// unchanged.
ElevatedResult Dispatch(const ElevatedRequest& request, IElevatedOperations& operations,
                        const CString& strAskingUserSid)
{
    ArgumentReader args(request);
    const CString& op = request.strOperation;
    // Runs before any other check because the later reasons quote arguments; past this point none
    // of them can carry a line break into the text.
    if (!args.PlainText()) return args.Fault();
    if (op == elevated::kCreateService) {
        ServiceSetup setup;
        // The order matters: the count of 5 makes positions 0 to 3 readable for Setup and position
        // 4 for the SID.
        if (!args.HasCount(5) || !args.Setup(setup) || !args.Sid(4)) return args.Fault();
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
        if (!args.HasCount(1) || !args.Sid(0)) return args.Fault();
        return operations.GrantServiceRights(args.Text(0));
    }
    if (op == elevated::kDeleteRunValue) {
        if (!args.HasCount(0)) return args.Fault();
        return operations.DeleteMachineRunValue();
    }
    if (op == elevated::kAddFirewallRule) {
        LONG lProfiles = 0;
        // lProfiles is filled by the last of these checks, so it is used only once all three have
        // passed.
        if (!args.HasCount(2) || !args.Path(0, L"program") || !args.Profiles(1, lProfiles)) return args.Fault();
        return operations.AddFirewallRule(args.Text(0), lProfiles);
    }
    if (op == elevated::kRemoveFirewallRule) {
        if (!args.HasCount(0)) return args.Fault();
        return operations.RemoveFirewallRule();
    }
    if (op == elevated::kRemoveBlockRule) {
        if (!args.HasCount(1) || !args.NonEmpty(0, L"rule name")) return args.Fault();
        return operations.RemoveFirewallBlockRule(args.Text(0));
    }
    if (op == elevated::kGrantAccessFiles) {
        if (!args.HasCount(1) || !args.Path(0, L"repository root")) return args.Fault();
        // Comes after the argument checks, so a wrong path gives ERROR_INVALID_PARAMETER even when
        // the asking user is unknown too.
        if (strAskingUserSid.IsEmpty()) {
            CString strReason;
            strReason.Format(kAskerUnknown, op.GetString());
            return ElevatedResult::Failed(ERROR_ACCESS_DENIED, strReason);
        }
        return operations.GrantAccessFiles(args.Text(0), strAskingUserSid);
    }
    if (op == elevated::kRegisterBackupTask) {
        BackupTaskSetup setup;
        // Root, destination and time, in the order in which elevated::RegisterBackupTask writes
        // them. Time fills setup directly; the two paths are copied only after every check has
        // passed.
        if (!args.HasCount(3) || !args.Path(0, L"repository root") || !args.Path(1, L"backup folder") ||
            !args.Time(2, setup.wHour, setup.wMinute)) {
            return args.Fault();
        }
        setup.strRoot = args.Text(0);
        setup.strDestination = args.Text(1);
        return operations.RegisterBackupTask(setup);
    }
    if (op == elevated::kRemoveBackupTask) {
        if (!args.HasCount(0)) return args.Fault();
        return operations.RemoveBackupTask();
    }
    CString strReason;
    strReason.Format(kUnknownOperation, op.GetString());
    return ElevatedResult::Failed(ERROR_INVALID_FUNCTION, strReason);
}

// Checks the elevated run itself as an operation is about to act, so that
// wrong arguments are refused as such wherever the program lies, and a run
// that others could have tampered with changes nothing.
class CSelfCheckedOperations : public IElevatedOperations {
public:
    // Both references must outlive this object. Each override only forwards through Checked, and a
    // new operation has to do the same or it would act without the self check.
    CSelfCheckedOperations(IElevatedOperations& inner, IElevatedSelf& self) : m_inner(inner), m_self(self) {}

    ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid) override
    {
        return Checked([&] { return m_inner.CreateService(setup, strUserSid); });
    }
    ElevatedResult DeleteService() override
    {
        return Checked([&] { return m_inner.DeleteService(); });
    }
    ElevatedResult ReconfigureService(const ServiceSetup& setup) override
    {
        return Checked([&] { return m_inner.ReconfigureService(setup); });
    }
    ElevatedResult SetServiceStartType(DWORD dwStartType) override
    {
        return Checked([&] { return m_inner.SetServiceStartType(dwStartType); });
    }
    ElevatedResult DeleteMachineRunValue() override
    {
        return Checked([&] { return m_inner.DeleteMachineRunValue(); });
    }
    ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) override
    {
        return Checked([&] { return m_inner.AddFirewallRule(strProgram, lProfiles); });
    }
    ElevatedResult RemoveFirewallRule() override
    {
        return Checked([&] { return m_inner.RemoveFirewallRule(); });
    }
    ElevatedResult RemoveFirewallBlockRule(const CString& strName) override
    {
        return Checked([&] { return m_inner.RemoveFirewallBlockRule(strName); });
    }
    ElevatedResult GrantServiceRights(const CString& strUserSid) override
    {
        return Checked([&] { return m_inner.GrantServiceRights(strUserSid); });
    }
    ElevatedResult GrantAccessFiles(const CString& strRoot, const CString& strUserSid) override
    {
        return Checked([&] { return m_inner.GrantAccessFiles(strRoot, strUserSid); });
    }
    ElevatedResult RegisterBackupTask(const BackupTaskSetup& setup) override
    {
        return Checked([&] { return m_inner.RegisterBackupTask(setup); });
    }
    ElevatedResult RemoveBackupTask() override
    {
        return Checked([&] { return m_inner.RemoveBackupTask(); });
    }

private:
    // Repeats the self check on each call instead of remembering an earlier answer, and returns a
    // failed check's result in place of the operation's. The operation is called before this
    // returns, which is why the lambdas may capture their arguments by reference.
    template <typename Operation>
    ElevatedResult Checked(const Operation& operation)
    {
        const ElevatedResult checked = CheckElevatedSelf(m_self);
        return checked.Succeeded() ? operation() : checked;
    }

    IElevatedOperations& m_inner;
    IElevatedSelf& m_self;
};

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
    // The SID goes last, at position 4, so that the first four match the reconfigure request and
    // one Setup can read both.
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

ElevatedRequest DeleteRunValue()
{
    return Request(kDeleteRunValue);
}

ElevatedRequest AddFirewallRule(const CString& strProgram, LONG lProfiles)
{
    // The profile bits travel as text; ParseFirewallProfileNames turns them back into bits on the
    // elevated side.
    return Request(kAddFirewallRule, {strProgram, FirewallProfileNames(lProfiles)});
}

ElevatedRequest RemoveFirewallRule()
{
    return Request(kRemoveFirewallRule);
}

ElevatedRequest RemoveBlockRule(const CString& strName)
{
    return Request(kRemoveBlockRule, {strName});
}

ElevatedRequest GrantAccessFiles(const CString& strRoot)
{
    return Request(kGrantAccessFiles, {strRoot});
}

ElevatedRequest RegisterBackupTask(const BackupTaskSetup& setup)
{
    CString strTime;
    // The zero padding is required, since ArgumentReader::Time accepts exactly five characters: 2
    // and 0 become "02:00", while "2:0" would be refused.
    strTime.Format(L"%02u:%02u", setup.wHour, setup.wMinute);
    return Request(kRegisterBackupTask, {setup.strRoot, setup.strDestination, strTime});
}

ElevatedRequest RemoveBackupTask()
{
    return Request(kRemoveBackupTask);
}

}  // namespace elevated

ElevatedResult RunElevatedRequest(const ElevatedRequest& request, IElevatedOperations& operations,
                                  const CString& strAskingUserSid)
{
    return Dispatch(request, operations, strAskingUserSid);
}

BOOL RunElevatedCommandLine(LPCWSTR pszCommandLine, IElevatedOperations& operations, DWORD& dwExitCode,
                            IElevatedSelf& self)
{
    // Set before parsing, so the caller has a defined value even when the command line turns out
    // to be an ordinary one.
    dwExitCode = ERROR_SUCCESS;
    ElevatedRequest request;
    switch (ParseElevatedCommandLine(pszCommandLine, request)) {
    case ElevatedCommandLineKind::NotElevated:
        return FALSE;
    case ElevatedCommandLineKind::Malformed:
        // Nothing of it is trusted, not even where to reply.
        dwExitCode = ERROR_INVALID_PARAMETER;
        return TRUE;
    case ElevatedCommandLineKind::Elevated:
        break;
    }
    // The dispatch below gets this wrapper, not the bare operations, so the self check runs after
    // the arguments have been accepted and right before the operation.
    CSelfCheckedOperations checked(operations, self);
    // Only an operation for the asking user looks at who that is.
    const CString strAskingUserSid =
        request.strOperation == elevated::kGrantAccessFiles ? AskingUserSid(request.reply, self.Program()) : CString();
    const ElevatedResult result = RunElevatedRequest(request, checked, strAskingUserSid);
    // Whether the reply was taken is not looked at: the operation has already finished, and the
    // exit code below carries the same error code, without the reason.
    SendElevatedReply(request.reply, self.Program(), result);
    dwExitCode = result.dwError;
    return TRUE;
}

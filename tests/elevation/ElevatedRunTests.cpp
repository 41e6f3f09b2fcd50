// The unelevated copy's side of an elevated run: the run is started through
// the runner, its end arrives as a posted message while the thread's message
// loop runs, and Finish gives the exit code with the reason of the run's
// reply, taken only from a window of the run's own process. A declined
// prompt starts nothing. The runs of depotwarden.exe below ask it for what
// it refuses whatever carries out its operations, so they do not depend on
// those operations.
#include "elevation/ElevatedRun.h"

#include <gtest/gtest.h>

#include <string>

#include "ServerTestSupport.h"
#include "TestElevationRunners.h"
#include "TestEnvironment.h"
#include "elevation/ElevatedReply.h"

using servertest::MessageSink;

namespace {

constexpr UINT kRunEnded = WM_APP + 7;
constexpr DWORD kRunTimeoutMs = 30000;

// The reply target a run was given, read back from its parameters.
ElevatedReplyTarget ReplyTargetOf(const std::wstring& parameters)
{
    ElevatedRequest request;
    if (ParseElevatedCommandLine((L"depotwarden.exe " + parameters).c_str(), request) !=
        ElevatedCommandLineKind::Elevated) {
        return ElevatedReplyTarget();
    }
    return request.reply;
}

bool WaitForEnd(MessageSink& sink, const CElevatedRun& run)
{
    return sink.PumpUntil(
        [&] {
            for (const servertest::PostedMessage& m : sink.Received()) {
                if (m.nMsg == kRunEnded && m.wParam == run.Cookie()) return true;
            }
            return false;
        },
        kRunTimeoutMs);
}

// depotwarden.exe started by this test program: its reply would go to a
// window of a process that does not run depotwarden.exe, so it sends none,
// and the exit code alone tells.
TEST(ElevatedRunTest, ARunOfTheProgramRepliesToNoOtherProgram)
{
    // A start type the elevated run refuses: the value made the whole way
    // through a real process's command line.
    const std::wstring value = L"C:\\R\u00e9pos \u65e5\u672c\\ \\\\";
    testsupport::ProcessElevationRunner runner;
    MessageSink sink;
    CElevatedRun run;
    ElevatedRequest request;
    request.strOperation = elevated::kSetStartType;
    request.arguments = {value.c_str()};
    const CString strExe = testenv::DepotwardenExe().c_str();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), run.Start(strExe, request, sink.Handle(), kRunEnded, nullptr, runner));
    EXPECT_TRUE(run.IsRunning());

    ASSERT_EQ(1u, runner.CallCount());
    const testsupport::ElevationCall call = runner.Calls()[0];
    EXPECT_EQ(strExe.Str(), call.executable);
    EXPECT_EQ(L"\"" + strExe.Str() + L"\" " + call.parameters, run.CommandLine().Str());
    const ElevatedReplyTarget target = ReplyTargetOf(call.parameters);
    ASSERT_TRUE(target.IsSet());
    DWORD dwOwner = 0;
    ::GetWindowThreadProcessId(target.Window(), &dwOwner);
    EXPECT_EQ(::GetCurrentProcessId(), dwOwner) << "the reply goes to a window of the asking process";
    EXPECT_EQ(::GetCurrentProcessId(), target.dwProcessId);

    ASSERT_TRUE(WaitForEnd(sink, run)) << "no message when the run ended";
    EXPECT_TRUE(run.HasEnded());
    ElevatedResult result = run.Finish();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), result.dwError);
    EXPECT_EQ(AfxFormatSystemError(ERROR_INVALID_PARAMETER), result.strReason) << "a reason came";
    EXPECT_FALSE(run.IsRunning());
}

TEST(ElevatedRunTest, TheShellsRunasStartsTheProgramAndGivesItsProcess)
{
    // Wine shows no prompt for "runas": it starts the program.
    CShellElevationRunner runner;
    MessageSink sink;
    CElevatedRun run;
    ElevatedRequest request;
    request.strOperation = L"look-around";
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              run.Start(testenv::DepotwardenExe().c_str(), request, sink.Handle(), kRunEnded, sink.Handle(), runner));
    ASSERT_TRUE(WaitForEnd(sink, run));
    ElevatedResult result = run.Finish();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), result.dwError);
    EXPECT_EQ(AfxFormatSystemError(ERROR_INVALID_FUNCTION), result.strReason);
}

TEST(ElevatedRunTest, ADeclinedPromptStartsNothingAndLeavesNothing)
{
    testsupport::ProcessElevationRunner runner;
    runner.CancelNext();
    MessageSink sink;
    CElevatedRun run;
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANCELLED),
              run.Start(testenv::DepotwardenExe().c_str(), elevated::DeleteService(), sink.Handle(), kRunEnded,
                        nullptr, runner));
    EXPECT_FALSE(run.IsRunning());
    ASSERT_EQ(1u, runner.CallCount());
    EXPECT_TRUE(runner.Calls()[0].cancelled);
    sink.PumpFor(300);
    EXPECT_TRUE(sink.Received().empty()) << "a declined prompt posts nothing";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), run.Finish().dwError);

    // A start that fails otherwise reports the system's error the same way.
    runner.FailWith(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
              run.Start(L"C:\\nowhere\\depotwarden.exe", elevated::DeleteService(), sink.Handle(), kRunEnded, nullptr,
                        runner));
    EXPECT_FALSE(run.IsRunning());
}

TEST(ElevatedRunTest, ARequestThatCannotBeOnACommandLineIsNotStarted)
{
    testsupport::ProcessElevationRunner runner;
    MessageSink sink;
    CElevatedRun run;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              run.Start(testenv::DepotwardenExe().c_str(), elevated::AddFirewallRule(L"C:\\a\"b.exe", kDefaultFirewallProfiles), sink.Handle(),
                        kRunEnded, nullptr, runner));
    EXPECT_EQ(0u, runner.CallCount());
    EXPECT_FALSE(run.IsRunning());
}

// How a run's reply comes, if at all.
enum class Reply {
    None,
    FromTheRun,        // from a window of the run's process (this one)
    FromAnotherProcess,  // naming a window of another process as its sender
};

// A run whose end the test decides: the handle is an event the test sets,
// and the exit code is the test's, as is the process (this one). Like the
// elevated run, it may reply first.
class EventRunner : public IElevationRunner {
public:
    EventRunner() : m_hEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    DWORD Start(HWND, const CString&, const CString& strParameters, CHandle& hRun) override
    {
        m_target = ReplyTargetOf(strParameters.Str());
        HANDLE hCopy = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), m_hEvent, ::GetCurrentProcess(), &hCopy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        hRun.Attach(hCopy);
        return ERROR_SUCCESS;
    }
    BOOL ExitCode(HANDLE, DWORD& dwExitCode) override
    {
        dwExitCode = m_dwExitCode;
        return TRUE;
    }
    DWORD ProcessId(HANDLE) override { return ::GetCurrentProcessId(); }

    // Ends the run with the exit code, after replying with pSent when given.
    void End(DWORD dwExitCode, const ElevatedResult* pSent = nullptr, Reply reply = Reply::FromTheRun)
    {
        if (pSent != nullptr && reply == Reply::FromTheRun) {
            EXPECT_TRUE(SendElevatedReply(m_target, OwnExecutablePath(), *pSent));
        } else if (pSent != nullptr && reply == Reply::FromAnotherProcess) {
            std::vector<BYTE> data(sizeof(DWORD));
            memcpy(data.data(), &pSent->dwError, sizeof(DWORD));
            COPYDATASTRUCT copy = {kElevatedReplyTag, static_cast<DWORD>(data.size()), data.data()};
            ::SendMessageW(m_target.Window(), WM_COPYDATA, reinterpret_cast<WPARAM>(::GetDesktopWindow()),
                           reinterpret_cast<LPARAM>(&copy));
        }
        m_dwExitCode = dwExitCode;
        ::SetEvent(m_hEvent);
    }
    void Reset() { ::ResetEvent(m_hEvent); }

    const ElevatedReplyTarget& Target() const { return m_target; }

private:
    CHandle m_hEvent;
    DWORD m_dwExitCode = STILL_ACTIVE;
    ElevatedReplyTarget m_target;
};

TEST(ElevatedRunTest, TheEndIsPostedOnlyWhenTheRunEndsAndNotBefore)
{
    EventRunner runner;
    MessageSink sink;
    CElevatedRun run;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              run.Start(L"C:\\x\\depotwarden.exe", elevated::DeleteService(), sink.Handle(), kRunEnded, nullptr, runner));
    const WPARAM firstCookie = run.Cookie();
    EXPECT_NE(0u, firstCookie);

    sink.PumpFor(200);
    EXPECT_TRUE(sink.Received().empty()) << "posted before the run ended";
    EXPECT_FALSE(run.HasEnded());
    EXPECT_EQ(static_cast<DWORD>(ERROR_BUSY), run.Finish().dwError);
    EXPECT_TRUE(run.IsRunning()) << "Finish of a run still going releases nothing";
    EXPECT_EQ(static_cast<DWORD>(ERROR_BUSY),
              run.Start(L"C:\\x\\depotwarden.exe", elevated::DeleteService(), sink.Handle(), kRunEnded, nullptr, runner))
        << "one run at a time";

    const ElevatedResult written = ElevatedResult::Failed(ERROR_SERVICE_MARKED_FOR_DELETE, L"marked \u00e9");
    runner.End(ERROR_SERVICE_MARKED_FOR_DELETE, &written);
    ASSERT_TRUE(WaitForEnd(sink, run));
    ASSERT_EQ(1u, sink.Received().size());
    ElevatedResult result = run.Finish();
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE), result.dwError);
    EXPECT_EQ(L"marked \u00e9", result.strReason.Str());

    // The next run has a cookie of its own.
    runner.Reset();
    sink.Received().clear();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              run.Start(L"C:\\x\\depotwarden.exe", elevated::DeleteService(), sink.Handle(), kRunEnded, nullptr, runner));
    EXPECT_NE(firstCookie, run.Cookie());
    runner.End(ERROR_SUCCESS);
    ASSERT_TRUE(WaitForEnd(sink, run));
    EXPECT_TRUE(run.Finish().Succeeded());
}

TEST(ElevatedRunTest, ARunWithoutItsOwnReplyGivesItsExitCodeWithTheSystemsText)
{
    struct Row {
        const char* name;
        DWORD dwExitCode;
        Reply reply;
        DWORD dwSent;
    };
    const Row rows[] = {
        {"Crashed", 0xC0000005, Reply::None, 0},
        {"ReplyOfAnotherCode", ERROR_ACCESS_DENIED, Reply::FromTheRun, ERROR_SUCCESS},
        {"ReplyFromAnotherProcess", ERROR_ACCESS_DENIED, Reply::FromAnotherProcess, ERROR_ACCESS_DENIED},
        {"Succeeded", ERROR_SUCCESS, Reply::None, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EventRunner runner;
        MessageSink sink;
        CElevatedRun run;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  run.Start(L"C:\\x\\depotwarden.exe", elevated::DeleteService(), sink.Handle(), kRunEnded, nullptr,
                            runner));
        const ElevatedResult sent = ElevatedResult::Failed(row.dwSent, L"not this one");
        runner.End(row.dwExitCode, row.reply != Reply::None ? &sent : nullptr, row.reply);
        ASSERT_TRUE(WaitForEnd(sink, run));
        ElevatedResult result = run.Finish();
        EXPECT_EQ(row.dwExitCode, result.dwError);
        EXPECT_EQ(row.dwExitCode == ERROR_SUCCESS ? CString() : AfxFormatSystemError(row.dwExitCode), result.strReason);
    }
}

TEST(ElevatedRunTest, GivingUpARunStopsItsMessageAndItsReplyWindow)
{
    EventRunner runner;
    MessageSink sink;
    {
        CElevatedRun run;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  run.Start(L"C:\\x\\depotwarden.exe", elevated::DeleteService(), sink.Handle(), kRunEnded, nullptr,
                            runner));
        EXPECT_TRUE(::IsWindow(runner.Target().Window()));
    }
    EXPECT_FALSE(::IsWindow(runner.Target().Window()));
    runner.End(ERROR_SUCCESS);
    sink.PumpFor(300);
    EXPECT_TRUE(sink.Received().empty());
}

}  // namespace

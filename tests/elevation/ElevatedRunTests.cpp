// The unelevated copy's side of an elevated run: the run is started through
// the runner, its end arrives as a posted message while the thread's message
// loop runs, and Finish gives the exit code with the reason from the result
// file, which it removes. A declined prompt starts nothing and leaves nothing.
// The runs of depotwarden.exe below ask it for what it refuses whatever
// carries out its operations, so they do not depend on those operations.
#include "elevation/ElevatedRun.h"

#include <gtest/gtest.h>

#include <string>

#include "ServerTestSupport.h"
#include "TestElevationRunners.h"
#include "TestEnvironment.h"
#include "elevation/ElevatedResultFile.h"

using servertest::MessageSink;

namespace {

constexpr UINT kRunEnded = WM_APP + 7;
constexpr DWORD kRunTimeoutMs = 30000;

// The result file a run was given, read back from its parameters.
std::wstring ResultFileOf(const std::wstring& parameters)
{
    ElevatedRequest request;
    if (ParseElevatedCommandLine((L"depotwarden.exe " + parameters).c_str(), request) !=
        ElevatedCommandLineKind::Elevated) {
        return std::wstring();
    }
    return request.strResultFile.Str();
}

bool FileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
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

TEST(ElevatedRunTest, ARunOfTheProgramReportsItsResultAndReasonAndCleansUp)
{
    // A start type the elevated run refuses, naming it: the value made the
    // whole way through a real process's command line.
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
    const std::wstring resultFile = ResultFileOf(call.parameters);
    ASSERT_FALSE(resultFile.empty());
    EXPECT_TRUE(FileExists(resultFile)) << "the file is made before the run";

    ASSERT_TRUE(WaitForEnd(sink, run)) << "no message when the run ended";
    EXPECT_TRUE(run.HasEnded());
    ElevatedResult result = run.Finish();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), result.dwError);
    EXPECT_EQ(L"The operation \"set-start-type\" was given an invalid start type: \"" + value + L"\".",
              result.strReason.Str());
    EXPECT_FALSE(run.IsRunning());
    EXPECT_FALSE(FileExists(resultFile)) << "Finish removes the result file";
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
    EXPECT_EQ(L"The elevated run does not know the operation \"look-around\".", result.strReason.Str());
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
    EXPECT_FALSE(FileExists(ResultFileOf(runner.Calls()[0].parameters)));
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
              run.Start(testenv::DepotwardenExe().c_str(), elevated::WriteRunValue(L"C:\\a\"b.exe"), sink.Handle(),
                        kRunEnded, nullptr, runner));
    EXPECT_EQ(0u, runner.CallCount());
    EXPECT_FALSE(run.IsRunning());
}

// A run whose end the test decides: the handle is an event the test sets,
// and the exit code is the test's. Like the elevated run, it may write the
// result file it was given first.
class EventRunner : public IElevationRunner {
public:
    EventRunner() : m_hEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    DWORD Start(HWND, const CString&, const CString& strParameters, CHandle& hRun) override
    {
        m_resultFile = ResultFileOf(strParameters.Str());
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

    // Ends the run with the exit code, after writing the result when given.
    void End(DWORD dwExitCode, const ElevatedResult* pWritten = nullptr)
    {
        if (pWritten != nullptr) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), WriteElevatedResultFile(m_resultFile.c_str(), *pWritten));
        }
        m_dwExitCode = dwExitCode;
        ::SetEvent(m_hEvent);
    }
    void Reset() { ::ResetEvent(m_hEvent); }

    const std::wstring& ResultFile() const { return m_resultFile; }

private:
    CHandle m_hEvent;
    DWORD m_dwExitCode = STILL_ACTIVE;
    std::wstring m_resultFile;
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
    EXPECT_FALSE(FileExists(runner.ResultFile()));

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

TEST(ElevatedRunTest, ARunThatWroteNoResultGivesItsExitCodeWithTheSystemsText)
{
    struct Row {
        const char* name;
        DWORD dwExitCode;
        bool bWrite;
        DWORD dwWritten;
    };
    const Row rows[] = {
        {"Crashed", 0xC0000005, false, 0},
        {"FileOfAnotherCode", ERROR_ACCESS_DENIED, true, ERROR_SUCCESS},
        {"Succeeded", ERROR_SUCCESS, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EventRunner runner;
        MessageSink sink;
        CElevatedRun run;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  run.Start(L"C:\\x\\depotwarden.exe", elevated::DeleteService(), sink.Handle(), kRunEnded, nullptr,
                            runner));
        const ElevatedResult written = ElevatedResult::Failed(row.dwWritten, L"not this one");
        runner.End(row.dwExitCode, row.bWrite ? &written : nullptr);
        ASSERT_TRUE(WaitForEnd(sink, run));
        ElevatedResult result = run.Finish();
        EXPECT_EQ(row.dwExitCode, result.dwError);
        EXPECT_EQ(row.dwExitCode == ERROR_SUCCESS ? CString() : AfxFormatSystemError(row.dwExitCode), result.strReason);
    }
}

TEST(ElevatedRunTest, GivingUpARunStopsItsMessageAndRemovesItsFile)
{
    EventRunner runner;
    MessageSink sink;
    std::wstring resultFile;
    {
        CElevatedRun run;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  run.Start(L"C:\\x\\depotwarden.exe", elevated::DeleteService(), sink.Handle(), kRunEnded, nullptr,
                            runner));
        resultFile = runner.ResultFile();
        EXPECT_TRUE(FileExists(resultFile));
    }
    EXPECT_FALSE(FileExists(resultFile));
    runner.End(ERROR_SUCCESS);
    sink.PumpFor(300);
    EXPECT_TRUE(sink.Received().empty());
}

}  // namespace

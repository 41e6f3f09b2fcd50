// Tests of the real program started as its own process: a clean machine
// before and after each test (no settings of either program name, no Run
// value, no "svnserve" service), and the steps every test takes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ExternalApp.h"

namespace testsupport {

constexpr wchar_t kRunKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"depotwarden";

// How long the program may take to end after Exit.
constexpr DWORD kExitTimeoutMs = 15000;
// How long a terminated server may take to stop accepting connections.
constexpr DWORD kServerGoneTimeoutMs = 10000;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMachineState(); }
    void TearDown() override { ResetMachineState(); }

    static void ResetMachineState();

    // Starts the copy and waits until its dialog exists and its start-up is over.
    static void StartAndWait(ExternalApp& app, const std::wstring& commandLine = std::wstring());
    // Waits (bounded) for the process to end and checks that it ended with 0.
    static void ExpectEnds(ExternalApp& app);
    // Nothing serves the port any more and no server process of the copy runs.
    static void ExpectNoServerLeft(const ExternalApp& app, unsigned nPort);
    // No box was shown; otherwise says which.
    static void ExpectNoBoxes(ExternalApp& app);

    static void StoreSetting(const std::wstring& appName, const wchar_t* pszName, const std::wstring& value);
    static void StoreSettingInt(const std::wstring& appName, const wchar_t* pszName, DWORD value);
};

}  // namespace testsupport

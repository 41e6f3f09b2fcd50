// A machine without Depotwarden installed before and after each test: the
// installation, its shortcut and uninstall entry, the Run values, the
// program's settings and the "svnserve" service are cleared away, the
// programs a test started are ended.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "InstallerSupport.h"

class InstallTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the installer silently (with more options when given) and checks
    // it succeeded.
    void InstallSilently(const std::wstring& options = std::wstring());
    // Starts the installed program into m_program and waits until its dialog
    // and tray icon are there.
    void StartInstalledProgram();

private:
    // Everything an installation, the program or a test may have left.
    static void RemoveLeftovers();

protected:
    installtest::ChildProcess m_program;      // ended in TearDown
    installtest::ChildProcess m_uninstaller;  // ended in TearDown
};

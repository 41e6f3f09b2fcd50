// The log of one backup run: a UTF-8 text file, one time-stamped line per
// step and the tools' own output, kept next to the server's log so that
// whoever looks for one finds the other.
#pragma once

#include <Afx.h>

// backup-YYYYMMDD-HHMMSS.log (local time) in the folder of the server's log
// for the scope; strServerLogPath is that log's path.
CString BackupLogPathBeside(const CString& strServerLogPath, const SYSTEMTIME& localTime);

class CBackupLog {
public:
    CBackupLog() = default;
    CBackupLog(const CBackupLog&) = delete;
    CBackupLog& operator=(const CBackupLog&) = delete;

    // Creates (or replaces) the file; FALSE when it cannot be written, and
    // the run then goes on without a log.
    BOOL Open(const CString& strPath);
    bool IsOpen() const { return static_cast<bool>(m_file); }

    // One line, time-stamped.
    void Line(const CString& strText);
    // A tool's output, each line indented under the step that ran it.
    void Output(const CString& strText);

private:
    void Write(const CString& strText);

    CHandle m_file;
};

// The log of one backup run: a UTF-8 text file, one time-stamped line per
// step and the tools' own output, kept next to the server's log so that
// whoever looks for one finds the other.
#pragma once

#include <Afx.h>

#include <mutex>

// backup-YYYYMMDD-HHMMSS.log (local time) in the folder of the server's log
// for the scope; strServerLogPath is that log's path.
CString BackupLogPathBeside(const CString& strServerLogPath, const SYSTEMTIME& localTime);

// Lines gathered for one repository and written to the log in one piece, so
// that repositories backed up at the same time do not mix their lines.
class CBackupLogBlock {
public:
    // One line, time-stamped.
    void Line(const CString& strText);
    // A tool's output, each line indented under the step that ran it.
    void Output(const CString& strText);
    const CString& Text() const { return m_strText; }

private:
    CString m_strText;
};

// The log file; its writes may come from several threads.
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
    // A repository's lines.
    void Append(const CBackupLogBlock& block);

private:
    void Write(const CString& strText);

    CHandle m_file;
    std::mutex m_lock;
};

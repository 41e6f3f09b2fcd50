#include "backup/BackupLog.h"

#include <string>

#include "backup/BackupFolders.h"
#include "backup/BackupTrace.h"
#include "common/Utf8Text.h"

CString BackupLogPathBeside(const CString& strServerLogPath, const SYSTEMTIME& localTime)
{
    const int nSeparator = strServerLogPath.ReverseFind(L'\\');
    const CString strFolder = nSeparator < 0 ? CString() : strServerLogPath.Left(nSeparator);
    CString strName;
    strName.Format(L"backup-%04u%02u%02u-%02u%02u%02u.log", localTime.wYear, localTime.wMonth, localTime.wDay,
                   localTime.wHour, localTime.wMinute, localTime.wSecond);
    return JoinPath(strFolder, strName);
}

BOOL CBackupLog::Open(const CString& strPath)
{
    backup_trace::CStep step("log written");
    m_file.Attach(::CreateFileW(strPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return IsOpen();
}

namespace {

CString StampedLine(const CString& strText)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    CString strStamp;
    strStamp.Format(L"%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                    now.wSecond);
    return strStamp + strText + L"\r\n";
}

CString IndentedOutput(const CString& strText)
{
    CString strIndented;
    int nStart = 0;
    while (nStart < strText.GetLength()) {
        int nEnd = strText.Find(L'\n', nStart);
        if (nEnd < 0) nEnd = strText.GetLength();
        CString strLine = strText.Mid(nStart, nEnd - nStart);
        strLine.TrimRight();
        if (!strLine.IsEmpty()) strIndented += L"    " + strLine + L"\r\n";
        nStart = nEnd + 1;
    }
    return strIndented;
}

}  // namespace

void CBackupLogBlock::Line(const CString& strText)
{
    m_strText += StampedLine(strText);
}

void CBackupLogBlock::Output(const CString& strText)
{
    m_strText += IndentedOutput(strText);
}

void CBackupLog::Line(const CString& strText)
{
    Write(StampedLine(strText));
}

void CBackupLog::Output(const CString& strText)
{
    Write(IndentedOutput(strText));
}

void CBackupLog::Append(const CBackupLogBlock& block)
{
    Write(block.Text());
}

void CBackupLog::Write(const CString& strText)
{
    if (!IsOpen() || strText.IsEmpty()) return;
    backup_trace::CStep step("log written");
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string bytes = EncodeUtf8(strText);
    DWORD dwWritten = 0;
    ::WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
}

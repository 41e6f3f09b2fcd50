#include "access/AccessFile.h"

#include "common/Utf8Text.h"

CAccessFile::CAccessFile(const CString& strPath, bool bCaseSensitive)
    : m_strPath(strPath), m_bCaseSensitive(bCaseSensitive), m_text(bCaseSensitive)
{
}

BOOL CAccessFile::Read(CString& strProblem)
{
    const DWORD dwError = ReadFileSnapshot(m_strPath, m_snapshot);
    m_dwLastError = dwError;
    if (dwError != ERROR_SUCCESS) {
        strProblem = DescribeFileError(m_strPath, dwError, false);
        return FALSE;
    }
    m_text.Load(m_snapshot.text);
    return TRUE;
}

BOOL CAccessFile::Save(PSECURITY_DESCRIPTOR pDescriptor, bool bKeepPrevious, CString& strProblem)
{
    m_dwLastError = ERROR_SUCCESS;
    if (!HasChanges()) return TRUE;
    FileSnapshot current;
    DWORD dwError = ReadFileSnapshot(m_strPath, current);
    m_dwLastError = dwError;
    if (dwError != ERROR_SUCCESS) {
        strProblem = DescribeFileError(m_strPath, dwError, false);
        return FALSE;
    }
    CIniText merged(m_bCaseSensitive);
    if (current.bExists == m_snapshot.bExists && current.text == m_snapshot.text) {
        merged = m_text;
    } else {
        merged.Load(current.text);
        std::string conflict;
        if (!merged.Replay(m_text.Edits(), conflict)) {
            strProblem.Format(L"%ls was changed by someone else since it was read, %ls included. Nothing was "
                              L"written to it; close the window and open it again to see the file as it is now.",
                              m_strPath.GetString(), DecodeUtf8(conflict).GetString());
            return FALSE;
        }
    }
    const std::string text = merged.Text();
    dwError = WriteFileAtomically(m_strPath, text, pDescriptor, bKeepPrevious);
    m_dwLastError = dwError;
    if (dwError != ERROR_SUCCESS) {
        strProblem = DescribeFileError(m_strPath, dwError, true);
        return FALSE;
    }
    m_snapshot.bExists = true;
    m_snapshot.text = text;
    m_text.Load(text);
    return TRUE;
}

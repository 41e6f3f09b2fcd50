// One of the files that say who may reach the root's repositories (the
// password file, the access file, a repository's svnserve.conf), read once
// and written back with the changes made since. A file that someone changed
// since it was read gets the same changes on top of its new text, unless an
// option they change was changed there too: then nothing is written, and the
// caller is told which option it was.
#pragma once

#include <Afx.h>

#include "access/AtomicFile.h"
#include "access/IniText.h"

class CAccessFile {
public:
    CAccessFile(const CString& strPath, bool bCaseSensitive);

    const CString& Path() const { return m_strPath; }
    // Reads the file; a missing one reads as empty. FALSE with a sentence in
    // strProblem when it cannot be read.
    BOOL Read(CString& strProblem);
    bool Exists() const { return m_snapshot.bExists; }
    // The text as read, with the changes made since.
    CIniText& Text() { return m_text; }
    const CIniText& Text() const { return m_text; }
    bool HasChanges() const { return !m_text.Edits().empty(); }

    // Writes the changes (nothing to write: TRUE at once). See AtomicFile.h
    // for pDescriptor and bKeepPrevious. Afterwards the object holds the file
    // as written.
    BOOL Save(PSECURITY_DESCRIPTOR pDescriptor, bool bKeepPrevious, CString& strProblem);
    // The system's error of the last Read or Save that failed on one
    // (ERROR_SUCCESS for a refusal of its own, such as a conflicting change).
    DWORD LastError() const { return m_dwLastError; }

private:
    CString m_strPath;
    bool m_bCaseSensitive;
    FileSnapshot m_snapshot;
    CIniText m_text;
    DWORD m_dwLastError = ERROR_SUCCESS;
};

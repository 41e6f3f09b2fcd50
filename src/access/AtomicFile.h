// Reading and replacing the small text files of svnserve's configuration so
// that a reader (the server, a person) never sees half a file: the new text
// goes to a temporary file beside the old one, is flushed, and then takes the
// old one's place in one rename. A failure at any step leaves the old file
// whole and removes the temporary one.
#pragma once

#include <Afx.h>

#include <string>
#include <vector>

// A file's bytes as they were read, to see later whether someone changed it.
struct FileSnapshot {
    bool bExists = false;
    std::string text;
};

// Reads the whole file. A missing file (or folder) is no error: bExists
// stays false.
DWORD ReadFileSnapshot(const CString& strPath, FileSnapshot& snapshot);

// Writes text in place of the file. pDescriptor, when given, is the security
// descriptor the temporary file is created with, so the text is never
// readable by others, not even for a moment. With bKeepPrevious, a file that
// exists is first copied to BackupPathOf(strPath), unless that is there
// already (the first change keeps the file as it was before it).
DWORD WriteFileAtomically(const CString& strPath, const std::string& text, PSECURITY_DESCRIPTOR pDescriptor,
                          bool bKeepPrevious);

// Where bKeepPrevious keeps the earlier file: "svnserve.conf.before-depotwarden".
CString BackupPathOf(const CString& strPath);

// A sentence for the user about a failed write or read of the file.
CString DescribeFileError(const CString& strPath, DWORD dwError, bool bWriting);

// The last step, the rename of the temporary file over the target; tests
// replace it to make it fail (null restores MoveFileEx).
class IFileReplace {
public:
    virtual ~IFileReplace() = default;
    virtual DWORD Replace(const CString& strTemporary, const CString& strTarget) = 0;
};
void SetFileReplace(IFileReplace* pReplace);

// Whether a copy already holds all that its repository has, so that a run
// with nothing new can leave svnadmin out.
//
// A repository's state is a digest of every file below it: its path, size
// and last write time, the marks by which svnadmin's incremental hotcopy
// itself decides which files to copy again. A commit, a changed revision
// property, a lock, a hook or a changed setting all change it, and so does a
// commit under way.
//
// A copy's state is the same digest of the copy: a copy in which a file was
// written, added or removed since, or another copy put in its place (another
// disk given the same drive letter), shows a different one. Damage that
// leaves a file's size and time as they were is the whole check's to find.
//
// After a copy that a run made (or found unchanged) and checked, the run
// keeps the copy's youngest revision with both states; the next run leaves
// svnadmin out when the source and the copy still show them.
#pragma once

#include <Afx.h>

// The digest of every file below the folder; empty when it cannot be read
// completely.
CString RepositoryState(const CString& strRepository);

// The digest of every file of the copy; empty when it cannot be read
// completely.
CString CopyState(const CString& strCopy);

// What a run keeps: "<youngest> <repository's state> <copy's state>"; empty
// when either state is.
CString CopyRecordOf(long nYoungest, const CString& strRepositoryState, const CString& strCopyState);

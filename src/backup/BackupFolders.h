// The file-system questions a backup run asks about the root, the
// destination and the copies in it.
#pragma once

#include <Afx.h>

// folder\name, with one backslash between them.
CString JoinPath(const CString& strFolder, const CString& strName);

// The path made full (GetFullPathName), without a trailing backslash unless
// it is a drive's root.
CString FullPath(const CString& strPath);

enum class PathKind { Missing, Folder, File, Link };
// A folder that is a junction or symbolic link counts as Link: a run never
// writes through one.
PathKind KindOfPath(const CString& strPath);

// The youngest revision of an FSFS repository or copy: the first number of
// its db\current. -1 when there is no such file or it holds no number.
long ReadYoungestRevision(const CString& strRepository);

// Whether two folders are the same or one lies inside the other
// (case-insensitive, on their full paths).
bool PathsOverlap(const CString& strA, const CString& strB);

// Whether the two paths are on the same volume (GetVolumePathName where the
// system has it, else the drive or share at their head).
bool OnSameVolume(const CString& strA, const CString& strB);

// Removes a folder and everything in it. A link inside is removed itself,
// never what it points to. FALSE when something stayed.
BOOL RemoveFolderTree(const CString& strFolder);

// Makes sure the destination exists as a real folder into which files can be
// written (a probe file is made and removed). FALSE with a sentence for
// people in strProblem.
BOOL PrepareDestination(const CString& strDestination, CString& strProblem);

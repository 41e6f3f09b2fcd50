// The address clients give to reach the program's server:
//   svn://build01.example.com/            (port 3690, no or several repositories)
//   svn://build01.example.com:3691/project (another port, exactly one repository)
//   svn://build01.example.com/team/project  (one repository, two levels down)
#pragma once

#include <Afx.h>

#include <string>
#include <vector>

// This computer's name as other computers reach it, lower-cased (Subversion
// lower-cases a URL's host anyway): the fully qualified DNS name, else the
// DNS host name, else the NetBIOS name. Empty only when Windows gives none.
CString ComputerNetworkName();

// The repository's name as a URL path segment, the way Subversion writes it:
// UTF-8, and every byte other than letters, digits and - _ . ! ~ * ' ( ) : @
// & = + $ , percent-encoded in upper case ("my repo" -> "my%20repo").
CString EncodeUrlSegment(const CString& strName);

// A repository's path relative to the root ("team\project") as the path of
// its URL: each folder name encoded, joined with "/" ("team/project").
CString RepositoryUrlPath(const CString& strRelative);

// svn://HOST/ with ":PORT" when the port text gives another port than 3690,
// and the repository's URL path appended when there is exactly one. Empty for a
// port text that IsValidListenPort refuses, and for port 0 (the server then
// picks a port nobody knows in advance).
CString BuildClientAddress(const CString& strHost, const CString& strPortText,
                           const std::vector<CString>& repositories);

// BuildClientAddress for this computer and the repositories of the root
// (reads the disk).
CString ClientAddressForRoot(const CString& strRoot, const CString& strPortText);

// The URL path (UTF-8) of the root's first repository, which the server's
// readiness check opens; empty when the root itself is one, or holds none.
std::string RepositoryToOpen(const CString& strRoot);

// The address clients give to reach the program's server:
//   svn://build01.example.com/            (port 3690, no or several repositories)
//   svn://build01.example.com:3691/project (another port, exactly one repository)
#pragma once

#include <Afx.h>

#include <vector>

// This computer's name as other computers reach it, lower-cased (Subversion
// lower-cases a URL's host anyway): the fully qualified DNS name, else the
// DNS host name, else the NetBIOS name. Empty only when Windows gives none.
CString ComputerNetworkName();

// The repository's name as a URL path segment, the way Subversion writes it:
// UTF-8, and every byte other than letters, digits and - _ . ! ~ * ' ( ) : @
// & = + $ , percent-encoded in upper case ("my repo" -> "my%20repo").
CString EncodeUrlSegment(const CString& strName);

// svn://HOST/ with ":PORT" when the port text gives another port than 3690,
// and the repository's name appended when there is exactly one. Empty for a
// port text that IsValidListenPort refuses, and for port 0 (the server then
// picks a port nobody knows in advance).
CString BuildClientAddress(const CString& strHost, const CString& strPortText,
                           const std::vector<CString>& repositories);

// BuildClientAddress for this computer and the repositories of the root.
CString ClientAddressForRoot(const CString& strRoot, const CString& strPortText);

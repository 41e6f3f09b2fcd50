// The account the "svnserve" service runs as, and so the one that must be
// able to read and write what the server uses. On Windows 7 and later it is
// the service's own virtual account, NT SERVICE\svnserve, which nothing else
// shares; XP and Vista have no virtual accounts, and there it is
// LocalService. Windows 2000 has neither, and its service runs as
// LocalSystem.
#pragma once

#include <Afx.h>

#include <vector>

// The name of the service whose virtual account this is.
constexpr wchar_t kServiceAccountServiceName[] = L"svnserve";

// The account name as CreateService takes it: "NT SERVICE\svnserve",
// "NT AUTHORITY\LocalService" when the system has no virtual accounts, or
// empty (LocalSystem) on Windows 2000.
CString ServiceAccountName();

// Whether the running system has virtual service accounts (Windows 7, 6.1).
bool HasVirtualServiceAccounts();
// Whether it has the LocalService account (Windows XP, 5.1).
bool HasLocalServiceAccount();

// The account's SID. A virtual account's SID follows from the service's
// name alone (S-1-5-80 and the SHA-1 of the upper-case name), so it is known
// before the service exists and on systems whose account lookup does not
// know it yet. False when it cannot be computed.
bool ServiceAccountSid(std::vector<BYTE>& sid);

// The SID of NT SERVICE\<strServiceName>, computed as Windows does.
bool VirtualServiceAccountSid(const CString& strServiceName, std::vector<BYTE>& sid);

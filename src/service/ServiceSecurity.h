// The rights of the user who created the service. The service manager gives
// a new service a DACL that lets only administrators change or control it;
// the program adds one entry for the creating user, so that user's daily
// Start and Stop (and the detection at log-on) need no elevation.
#pragma once

#include <Afx.h>
#include <winsvc.h>

// What the creating user may do with the service.
constexpr DWORD kServiceUserRights = SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG |
                                     SERVICE_INTERROGATE | READ_CONTROL;

// Reads and writes a service's security descriptor
// (QueryServiceObjectSecurity, SetServiceObjectSecurity). Wine's service
// manager answers with an empty DACL and keeps nothing it is given, so tests
// put a store in front that keeps what was written.
class IServiceSecurity {
public:
    virtual ~IServiceSecurity() = default;
    virtual BOOL Query(SC_HANDLE hService, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR pDescriptor,
                       DWORD cbBuffer, LPDWORD pcbNeeded) = 0;
    virtual BOOL Set(SC_HANDLE hService, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR pDescriptor) = 0;
};

// The one in use: the real calls unless a test installed another.
IServiceSecurity& ServiceSecurity();
// The real calls (advapi32), for stand-ins that pass calls through.
IServiceSecurity& RealServiceSecurity();
// Installs a replacement (null restores the real calls); for tests.
void SetServiceSecurity(IServiceSecurity* pSecurity);

// Merges one entry granting dwRights to the user (SID as text, "S-1-5-...")
// into the service's DACL and writes it back; the other entries stay. The
// handle needs READ_CONTROL | WRITE_DAC. A service whose DACL grants
// everyone everything (a null DACL) is left as it is. Returns ERROR_SUCCESS
// or the error of the step that failed (ERROR_INVALID_SID for a text that is
// no SID).
DWORD GrantServiceRights(SC_HANDLE hService, const CString& strUserSid, DWORD dwRights = kServiceUserRights);

// The SID of the user this process runs as (its token's user), as text;
// ERROR_SUCCESS or the error.
DWORD CurrentUserSid(CString& strSid);

// The outcome of a server operation. A failed one carries the reason the user
// is shown, and the system's error code when there is one.
#pragma once

#include <Afx.h>

class CServerResult {
public:
    enum Kind { Done, Pending, Failed };

    static CServerResult Success() { return CServerResult(Done, CString(), ERROR_SUCCESS); }
    // Done, with something the user must still be told (as the reason).
    static CServerResult SuccessWithNote(const CString& strNote)
    {
        return CServerResult(Done, strNote, ERROR_SUCCESS);
    }
    // The operation goes on; its outcome is reported when it ends.
    static CServerResult InProgress() { return CServerResult(Pending, CString(), ERROR_SUCCESS); }
    static CServerResult Failure(const CString& strReason, DWORD dwError = ERROR_SUCCESS)
    {
        return CServerResult(Failed, strReason, dwError);
    }
    // The reason followed by the system's description of dwError.
    static CServerResult SystemFailure(const CString& strReason, DWORD dwError)
    {
        return CServerResult(Failed, strReason + L"\r\n\r\n" + AfxFormatSystemError(dwError), dwError);
    }

    Kind GetKind() const { return m_kind; }
    bool Succeeded() const { return m_kind == Done; }
    bool IsPending() const { return m_kind == Pending; }
    bool IsFailed() const { return m_kind == Failed; }
    const CString& Reason() const { return m_strReason; }
    DWORD Error() const { return m_dwError; }

private:
    CServerResult(Kind kind, const CString& strReason, DWORD dwError)
        : m_kind(kind), m_strReason(strReason), m_dwError(dwError)
    {
    }

    Kind m_kind;
    CString m_strReason;
    DWORD m_dwError;
};

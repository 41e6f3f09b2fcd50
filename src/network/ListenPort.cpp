/*
 * Both functions walk the text digit by digit, one to refuse a bad text, the other to get its
 * value.
 */
#include "network/ListenPort.h"

namespace {

constexpr unsigned kHighestPort = 65535;

}  // namespace

BOOL IsValidListenPort(const CString& strPort)
{
    unsigned nValue = 0;
    const int nLength = strPort.GetLength();
    for (int i = 0; i < nLength; ++i) {
        const wchar_t ch = strPort[i];
        if (ch < L'0' || ch > L'9') return FALSE;
        // Stops as soon as the value is too high, so no digit string overflows.
        nValue = nValue * 10 + static_cast<unsigned>(ch - L'0');
        if (nValue > kHighestPort) return FALSE;
    }
    // An empty text skips the loop and is accepted; leading zeros pass too, as only the value is
    // limited.
    return TRUE;
}

unsigned EffectiveListenPort(const CString& strPort)
{
    if (strPort.IsEmpty()) return kDefaultSvnPort;
    unsigned nValue = 0;
    const int nLength = strPort.GetLength();
    for (int i = 0; i < nLength; ++i) {
        const wchar_t ch = strPort[i];
        // The limit is tested before each multiplication, so the value cannot go past 655359,
        // whatever the text.
        if (ch < L'0' || ch > L'9' || nValue > kHighestPort) break;
        nValue = nValue * 10 + static_cast<unsigned>(ch - L'0');
    }
    return nValue;
}

#include "settings/AutostartCommandLine.h"

CString MakeAutostartCommandLine(const CString& strCommandLine)
{
    const std::wstring& in = strCommandLine.Str();
    std::wstring out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        out += in[i];
        // A quote keeps its place; only the one blank right after it goes.
        // The scan then resumes behind that blank, so a second blank stays.
        if (in[i] == L'"' && i + 1 < in.size() && in[i + 1] == L' ') ++i;
    }
    return CString(out);
}

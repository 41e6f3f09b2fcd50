#include "elevation/ElevatedSelf.h"

#include "elevation/ElevatedRun.h"

namespace {

constexpr wchar_t kProgramChangeable[] =
    L"Depotwarden does not carry out an administrator's change from %s: accounts other than the "
    L"administrators may change the program or its folder:\r\n%s\r\n"
    L"Put Depotwarden in a folder that only administrators may change (such as Program Files) and try again.";
constexpr wchar_t kProgramUnchecked[] =
    L"Depotwarden does not carry out an administrator's change from %s: who may change the program or its "
    L"folder could not be read.\r\n\r\n%s";

class CThisProgram : public IElevatedSelf {
public:
    CString Program() override { return OwnExecutablePath(); }
    DWORD FindWriters(std::vector<UnsafeWriter>& writers) override
    {
        return FindUnsafeWriters(OwnExecutablePath(), writers);
    }
};

}  // namespace

IElevatedSelf& ThisProgram()
{
    static CThisProgram s_self;
    return s_self;
}

ElevatedResult CheckElevatedSelf(IElevatedSelf& self)
{
    const CString strProgram = self.Program();
    std::vector<UnsafeWriter> writers;
    const DWORD dwError = strProgram.IsEmpty() ? ERROR_FILE_NOT_FOUND : self.FindWriters(writers);
    CString strReason;
    if (dwError != ERROR_SUCCESS) {
        strReason.Format(kProgramUnchecked, strProgram.GetString(), AfxFormatSystemError(dwError).GetString());
        return ElevatedResult::Failed(ERROR_ACCESS_DENIED, strReason);
    }
    if (writers.empty()) return ElevatedResult::Done();
    CString strList;
    for (const UnsafeWriter& writer : writers) {
        strList += L"    " + writer.strAccount + L": " + writer.strObject + L"\r\n";
    }
    strReason.Format(kProgramChangeable, strProgram.GetString(), strList.GetString());
    return ElevatedResult::Failed(ERROR_ACCESS_DENIED, strReason);
}

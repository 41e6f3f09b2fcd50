#include "SoakOptions.h"

#include <cwchar>

#include "TestEnvironment.h"
#include "UnixPath.h"

namespace soak {

namespace {

// A Linux path ("/...") is taken as Wine maps it; anything else as a Windows path.
std::wstring WindowsPathArgument(const wchar_t* arg)
{
    if (arg[0] == L'/') return WindowsPathOf(Utf8Of(arg));
    return arg;
}

bool Count(const wchar_t* arg, int nMin, int& value)
{
    wchar_t* end = nullptr;
    long n = std::wcstol(arg, &end, 10);
    if (end == arg || *end != L'\0' || n < nMin || n > 1000000) return false;
    value = static_cast<int>(n);
    return true;
}

}  // namespace

const wchar_t* Usage()
{
    return L"usage: soak_bench.exe [--normal N] [--switches N] [--sample-every N] [--max-failures N]\n"
           L"                      [--step-timeout SECONDS] [--program PATH] [--server PATH]\n"
           L"  --normal N         Normal-mode Start/Stop cycles (default 200)\n"
           L"  --switches N       switches to Service and back, one service Start/Stop each (default 20)\n"
           L"  --sample-every N   Normal cycles between two samples (default 20)\n"
           L"  --max-failures N   failed cycles after which the run stops (default 10)\n"
           L"  --step-timeout S   bound of each wait for the program, the port or the service (default 30)\n"
           L"  --program PATH     the depotwarden.exe to measure (default: this build's)\n"
           L"  --server PATH      the svnserve.exe put beside it, with the DLLs of its folder\n"
           L"                     (default: this build's stand-in)\n";
}

bool ParseOptions(int argc, wchar_t** argv, Options& options, std::wstring& error)
{
    options.program = testenv::DepotwardenExe();
    options.server = testenv::StandinExe();
    for (int i = 1; i < argc; ++i) {
        const std::wstring name = argv[i];
        if (name == L"--help" || name == L"-h") {
            error = Usage();
            return false;
        }
        static const wchar_t* const kNames[] = {L"--normal",       L"--switches", L"--sample-every", L"--max-failures",
                                                L"--step-timeout", L"--program",  L"--server"};
        bool bKnown = false;
        for (const wchar_t* pszName : kNames) bKnown = bKnown || name == pszName;
        if (!bKnown) {
            error = L"soak_bench: unknown option " + name + L"\n" + Usage();
            return false;
        }
        if (i + 1 >= argc) {
            error = L"soak_bench: " + name + L" needs a value\n" + Usage();
            return false;
        }
        const wchar_t* value = argv[++i];
        bool bOk = true;
        int n = 0;
        if (name == L"--normal") {
            bOk = Count(value, 0, options.nNormalCycles);
        } else if (name == L"--switches") {
            bOk = Count(value, 0, options.nSwitches);
        } else if (name == L"--sample-every") {
            bOk = Count(value, 1, options.nSampleEvery);
        } else if (name == L"--max-failures") {
            bOk = Count(value, 1, options.nMaxFailures);
        } else if (name == L"--step-timeout") {
            bOk = Count(value, 1, n);
            if (bOk) options.nStepSeconds = static_cast<unsigned>(n);
        } else if (name == L"--program") {
            options.program = WindowsPathArgument(value);
        } else {
            options.server = WindowsPathArgument(value);
        }
        if (!bOk) {
            error = L"soak_bench: " + name + L" " + value + L": not a valid number\n" + Usage();
            return false;
        }
    }
    return true;
}

}  // namespace soak

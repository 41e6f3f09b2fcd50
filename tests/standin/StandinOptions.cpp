#include "StandinOptions.h"

#include "UnixPath.h"

#include <cwchar>
#include <cwctype>

namespace {

const char kUsageHint[] = "Type 'svnserve --help' for usage.\n";

bool Equals(const wchar_t* a, const wchar_t* b)
{
    return std::wcscmp(a, b) == 0;
}

// "--name=value": returns the value part, or nullptr when arg is not that.
const wchar_t* ValueAfter(const wchar_t* arg, const wchar_t* name)
{
    size_t length = std::wcslen(name);
    if (std::wcsncmp(arg, name, length) == 0 && arg[length] == L'=')
        return arg + length + 1;
    return nullptr;
}

bool ParsePort(const std::wstring& text, unsigned short* port, std::string* errorText)
{
    std::string shown = Utf8Of(text);
    bool digits = !text.empty();
    for (wchar_t ch : text)
        digits = digits && std::iswdigit(ch);
    if (!digits) {
        *errorText = "svnserve: E205000: Invalid port '" + shown + "'\n" +
                     "svnserve: E200004: Could not convert '" + shown + "' into a number\n";
        return false;
    }
    unsigned long value = std::wcstoul(text.c_str(), nullptr, 10);
    if (text.size() > 5 || value > 65535) {
        *errorText = "svnserve: E205000: Invalid port '" + shown + "'\n" +
                     "svnserve: E200004: Number '" + shown +
                     "' is out of range '[0, 65535]'\n";
        return false;
    }
    *port = static_cast<unsigned short>(value);
    return true;
}

} // namespace

bool ParseStandinOptions(int argc, wchar_t** argv, StandinOptions* options,
                         std::string* errorText)
{
    int modeCount = 0;
    bool otherMode = false;   // -i, -t, -X: real modes the stand-in does not offer
    RunMode mode = RunMode::None;
    std::wstring portText;
    bool portGiven = false;

    for (int i = 0; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        // Options with a value, in "--opt value", "--opt=value" and "-rVALUE" forms.
        const wchar_t* value = nullptr;
        const wchar_t* missing = nullptr;
        enum { kNone, kRoot, kPort, kHost, kLogFile } valued = kNone;
        if (Equals(arg, L"-r") || Equals(arg, L"--root")) {
            valued = kRoot;
            missing = Equals(arg, L"-r") ? L"r" : L"--root";
        } else if (Equals(arg, L"--listen-port")) {
            valued = kPort;
            missing = L"--listen-port";
        } else if (Equals(arg, L"--listen-host")) {
            valued = kHost;
            missing = L"--listen-host";
        } else if (Equals(arg, L"--log-file")) {
            valued = kLogFile;
            missing = L"--log-file";
        } else if ((value = ValueAfter(arg, L"--root")) != nullptr) {
            valued = kRoot;
        } else if ((value = ValueAfter(arg, L"--listen-port")) != nullptr) {
            valued = kPort;
        } else if ((value = ValueAfter(arg, L"--listen-host")) != nullptr) {
            valued = kHost;
        } else if ((value = ValueAfter(arg, L"--log-file")) != nullptr) {
            valued = kLogFile;
        } else if (arg[0] == L'-' && arg[1] == L'r' && arg[2] != L'\0') {
            valued = kRoot;
            value = arg + 2;
        }
        if (valued != kNone) {
            if (!value) {
                if (i + 1 >= argc) {
                    *errorText = "svnserve: missing argument: " + Utf8Of(missing) + "\n" +
                                 kUsageHint;
                    return false;
                }
                value = argv[++i];
            }
            if (valued == kRoot) {
                options->root = value;
            } else if (valued == kPort) {
                portText = value;
                portGiven = true;
            } else if (valued == kLogFile) {
                options->logFile = value;
            } else {
                options->listenHost = value;
            }
            continue;
        }

        if (Equals(arg, L"-d") || Equals(arg, L"--daemon")) {
            mode = RunMode::Daemon;
            ++modeCount;
        } else if (Equals(arg, L"--service")) {
            mode = RunMode::Service;
            ++modeCount;
        } else if (Equals(arg, L"-i") || Equals(arg, L"--inetd") || Equals(arg, L"-t") ||
                   Equals(arg, L"--tunnel") || Equals(arg, L"-X") ||
                   Equals(arg, L"--listen-once")) {
            otherMode = true;
            ++modeCount;
        } else if (Equals(arg, L"--foreground")) {
            // The stand-in always stays in the foreground, like svnserve on Windows.
        } else if (Equals(arg, L"-h") || Equals(arg, L"--help") || Equals(arg, L"-?")) {
            options->mode = RunMode::Help;
            return true;
        } else if (Equals(arg, L"--version")) {
            options->mode = RunMode::Version;
            return true;
        } else if (arg[0] == L'-' && arg[1] != L'\0') {
            *errorText = "svnserve: invalid option: " + Utf8Of(arg) + "\n" + kUsageHint;
            return false;
        } else {
            // svnserve takes no operands.
            *errorText = kUsageHint;
            return false;
        }
    }

    if (modeCount != 1) {
        *errorText = std::string("You must specify exactly one of -d, -i, -t, --service or -X.\n") +
                     kUsageHint;
        return false;
    }
    if (otherMode) {
        *errorText = "svnserve: this stand-in serves only in -d and --service mode\n";
        return false;
    }
    if (portGiven && !ParsePort(portText, &options->port, errorText))
        return false;
    options->mode = mode;
    return true;
}

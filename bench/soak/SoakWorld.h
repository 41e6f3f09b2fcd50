// What the soak run needs and leaves nothing of: a folder with a copy of
// depotwarden.exe and the server program beside it (the program looks in
// its own folder first), a repository root with the repository "demo" made
// by the real svnadmin, a free port, and the program's settings (root, port,
// no autostart). The destructor removes the "svnserve" service, the settings
// and the folder, however the run ended.
#pragma once

#include <memory>
#include <string>

#include "StandinServer.h"

namespace soak {

constexpr char kRepository[] = "demo";

class SoakWorld {
public:
    SoakWorld() = default;
    ~SoakWorld();
    SoakWorld(const SoakWorld&) = delete;
    SoakWorld& operator=(const SoakWorld&) = delete;

    // False with the reason when something of the program's already exists
    // here (a running copy, its settings, a Run value or the service): the
    // run would change it. Run the benchmark in a Wine prefix of its own.
    static bool CheckNothingInstalled(std::wstring& error);

    // Makes the folder, copies the program and the server (and the DLLs
    // beside the server), makes the repository and stores the settings.
    bool Prepare(const std::wstring& programSource, const std::wstring& serverSource, std::wstring& error);

    const std::wstring& Folder() const { return m_folder; }
    std::wstring ProgramPath() const { return m_folder + L"\\depotwarden.exe"; }
    std::wstring ServerPath() const { return m_folder + L"\\svnserve.exe"; }
    std::wstring RootPath() const;
    unsigned Port() const { return m_nPort; }

private:
    bool CopyServer(const std::wstring& serverSource, std::wstring& error) const;

    std::wstring m_folder;
    std::unique_ptr<testsupport::RepositoryRoot> m_root;
    unsigned m_nPort = 0;
    bool m_bSettingsStored = false;
};

}  // namespace soak

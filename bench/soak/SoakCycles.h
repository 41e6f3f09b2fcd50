// One cycle of the soak run, driven through the dialog and checked from
// outside: the dialog's layout, the port, the real `svn ls`, the service
// manager's record and the boxes shown. Each returns an empty text when the
// cycle went as a person expects, otherwise what failed.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ProgramSession.h"
#include "SoakWorld.h"

namespace soak {

class SoakCycles {
public:
    SoakCycles(ProgramSession& program, const SoakWorld& world, DWORD dwStepTimeoutMs)
        : m_program(program), m_world(world), m_dwTimeoutMs(dwStepTimeoutMs)
    {
    }

    // Start, serve (svn ls), Stop, in the run mode the dialog is in.
    std::wstring StartServeStop(bool bService);
    // Service chosen (its boxes answered, the picker given the server beside
    // the program), one Start/serve/Stop of the service, Normal chosen again.
    std::wstring SwitchToServiceAndBack();
    // After a failed cycle: brings the program back to Normal with the
    // server stopped and no service; false with the reason when it cannot.
    bool Recover(std::wstring& reason);

    // svn ls that failed once and succeeded when tried again, over the run.
    int SvnRetries() const { return m_nSvnRetries; }

private:
    std::wstring Serve();
    std::wstring BoxesShown() const;
    bool WaitFor(const std::function<bool()>& pred) const;

    ProgramSession& m_program;
    const SoakWorld& m_world;
    DWORD m_dwTimeoutMs;
    int m_nSvnRetries = 0;
};

}  // namespace soak

// What the backups dialog needs of whoever runs the server: a restore stops
// it, and starts it again if it ran. The owner of the server (the main
// dialog) implements it in the run mode in force, through its own Start and
// Stop. Called on the GUI thread; done is called there too, once, when the
// operation has ended, which may be before StopServer or StartServer returns.
#pragma once

#include <Afx.h>

#include <functional>

#include "common/ServerResult.h"

class IServerControl {
public:
    // A failed result carries the reason to tell; an empty one means the
    // owner has told the user already.
    using Done = std::function<void(const CServerResult& result)>;

    virtual bool IsServerRunning() const = 0;
    virtual void StopServer(Done done) = 0;
    virtual void StartServer(Done done) = 0;

protected:
    ~IServerControl() = default;
};

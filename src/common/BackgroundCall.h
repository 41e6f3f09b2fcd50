// Runs a call that may block (a service manager call that waits for the
// service) on a pool thread and its continuation back on the GUI thread, so
// the GUI thread keeps its message loop going. The continuation runs only
// while the window behind the mailbox exists; the work must therefore own
// everything it touches.
#pragma once

#include "common/EventWindow.h"

#include <functional>
#include <memory>

// Runs work on a pool thread with nothing handed back; the work must own
// everything it touches. FALSE when it could not be queued (then it does not run).
BOOL RunOnPoolThread(std::function<void()> work);

// FALSE when the call could not be queued (then neither function runs).
BOOL RunInBackground(const std::shared_ptr<CMailbox>& mailbox, std::function<void()> work,
                     std::function<void()> done);

// The same with a result handed from work to done.
template <class Result>
BOOL RunInBackground(const std::shared_ptr<CMailbox>& mailbox, std::function<Result()> work,
                     std::function<void(const Result&)> done)
{
    auto pResult = std::make_shared<Result>();
    return RunInBackground(
        mailbox, [pResult, work] { *pResult = work(); }, [pResult, done] { done(*pResult); });
}

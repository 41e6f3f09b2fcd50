#include "common/BackgroundCall.h"

namespace {

DWORD WINAPI RunWork(LPVOID pParameter)
{
    std::unique_ptr<std::function<void()>> pWork(static_cast<std::function<void()>*>(pParameter));
    (*pWork)();
    return 0;
}

}  // namespace

BOOL RunOnPoolThread(std::function<void()> work)
{
    auto* pWork = new std::function<void()>(std::move(work));
    if (!::QueueUserWorkItem(RunWork, pWork, WT_EXECUTELONGFUNCTION)) {
        delete pWork;
        return FALSE;
    }
    return TRUE;
}

BOOL RunInBackground(const std::shared_ptr<CMailbox>& mailbox, std::function<void()> work,
                     std::function<void()> done)
{
    mailbox->CallStarted();
    const BOOL bQueued = RunOnPoolThread([mailbox, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // Counted as ended before the continuation is handed over, so that an
        // owner that sees nothing in flight may go away: the continuation is
        // then dropped by the closed mailbox.
        mailbox->CallEnded();
        mailbox->Post(std::move(done));
    });
    if (!bQueued) mailbox->CallEnded();
    return bQueued;
}

#include "BackgroundCall.h"

namespace {

struct Call {
    std::shared_ptr<CMailbox> mailbox;
    std::function<void()> work;
    std::function<void()> done;
};

DWORD WINAPI RunCall(LPVOID pParameter)
{
    std::unique_ptr<Call> pCall(static_cast<Call*>(pParameter));
    pCall->work();
    // Counted as ended before the continuation is handed over, so that an
    // owner that sees nothing in flight may go away: the continuation is
    // then dropped by the closed mailbox.
    pCall->mailbox->CallEnded();
    pCall->mailbox->Post(std::move(pCall->done));
    return 0;
}

}  // namespace

BOOL RunInBackground(const std::shared_ptr<CMailbox>& mailbox, std::function<void()> work,
                     std::function<void()> done)
{
    auto* pCall = new Call{mailbox, std::move(work), std::move(done)};
    mailbox->CallStarted();
    if (!::QueueUserWorkItem(RunCall, pCall, WT_EXECUTELONGFUNCTION)) {
        mailbox->CallEnded();
        delete pCall;
        return FALSE;
    }
    return TRUE;
}

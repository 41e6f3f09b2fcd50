// CCmdTarget: the root of every class that has a message map.
#pragma once

#include "MessageMap.h"
#include "RuntimeClass.h"

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)

public:
    // Runs the handler bound to a command or notification; TRUE when one ran.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    CCmdTarget() = default;

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // Finds the entry for a window message (not WM_COMMAND) in this class's map chain.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage) const;
};

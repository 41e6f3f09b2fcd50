// A listener table with the entries a test gives, or none at all, to stand
// in for the system's table (install it with SetListenerTable).
#pragma once

#include <utility>
#include <vector>

#include "network/PortOwner.h"

namespace testsupport {

class FixedListenerTable : public IListenerTable {
public:
    // bAvailable FALSE: the system has no table to give.
    explicit FixedListenerTable(std::vector<ListenerEntry> entries, BOOL bAvailable = TRUE)
        : m_entries(std::move(entries)), m_bAvailable(bAvailable)
    {
    }
    BOOL Query(std::vector<ListenerEntry>& entries) override
    {
        entries = m_entries;
        return m_bAvailable;
    }

private:
    std::vector<ListenerEntry> m_entries;
    BOOL m_bAvailable;
};

}  // namespace testsupport

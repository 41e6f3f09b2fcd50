/*
 * Gives all callers one shared mutex, built on first use.
 */
#include "common/HandleInheritance.h"

std::mutex& HandleInheritanceLock()
{
    static std::mutex lock;
    return lock;
}

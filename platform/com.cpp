/*
 * Keeps a separate count for each thread; a surplus uninitialise leaves it at zero.
 */
#include "com.h"

namespace platform {

namespace {
thread_local int GInitCount = 0;
}

HRESULT OleInitialize()
{
    return GInitCount++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize()
{
    if (GInitCount > 0)
        --GInitCount;
}

int OleInitCount()
{
    return GInitCount;
}

} // namespace platform

#include "platform/FreedMemory.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumaquill::FreedMemory {

namespace {

// Below this, blocks come from the heap as usual; screenshots, backing stores and PNG
// buffers are all far above it.
constexpr int largeBlockBytes = 1 << 20;

} // namespace

void returnLargeBlocksAtOnce()
{
#if defined(__GLIBC__)
    // A fixed threshold: by default glibc raises it to the size of the last large block freed,
    // after which every screen-sized picture is carved from the heap and stays there.
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
    mallopt(M_TRIM_THRESHOLD, largeBlockBytes);
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace lumaquill::FreedMemory

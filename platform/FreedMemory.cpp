#include "platform/FreedMemory.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <string>
#endif

namespace lumaquill::FreedMemory {

namespace {

// Below this, blocks come from the heap as usual; screenshots, backing stores and PNG
// buffers are all far above it.
constexpr int largeBlockBytes = 1 << 20;

#if defined(__GLIBC__)
const char* const tunablesVariable = "GLIBC_TUNABLES";
const char* const hugePagesTunable = "glibc.malloc.hugetlb=1";

// Runs this program again with huge pages for large blocks, unless they are already asked for
// (by us on the first run, or by the user). Returns only if the program could not be run.
void restartWithHugePages(char** argv)
{
    const char* tunables = std::getenv(tunablesVariable);
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb") != nullptr)
        return;
    std::string value = hugePagesTunable;
    if (tunables != nullptr && *tunables != '\0')
        value = std::string(tunables) + ':' + value;
    if (setenv(tunablesVariable, value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Still here: the program runs on without huge pages, as before.
}
#endif

} // namespace

void returnLargeBlocksAtOnce(char** argv)
{
#if defined(__GLIBC__)
    restartWithHugePages(argv);
    // A fixed threshold: by default glibc raises it to the size of the last large block freed,
    // after which every screen-sized picture is carved from the heap and stays there.
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
    mallopt(M_TRIM_THRESHOLD, largeBlockBytes);
#else
    (void)argv;
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace lumaquill::FreedMemory

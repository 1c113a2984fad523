#pragma once

// How the process hands memory back to the system. A capture holds several screen-sized
// pictures (32 MiB each at 4K) for a few seconds; between captures the process idles in the
// tray for hours, and none of that memory should stay with it.
namespace lumaquill::FreedMemory {

// Called first thing in main, before anything large is allocated: every block of a megabyte
// or more becomes a mapping of its own, returned to the system the moment it is freed.
//
// Such a mapping starts out as fresh pages, and filling 32 MiB of them page by page costs
// 90 ms on a virtual machine; in huge pages it costs 6 ms. glibc asks for huge pages only when
// told so at process start, so without that setting this runs the program once more with it
// (same arguments) and returns only when that is impossible.
void returnLargeBlocksAtOnce(char** argv);

// Returns what the allocator still keeps of freed memory, in every thread's heap. For the end
// of a capture, when its windows and pictures are gone.
void releaseFreedMemory();

} // namespace lumaquill::FreedMemory

#pragma once

// How the process hands memory back to the system. A capture holds several screen-sized
// pictures (32 MiB each at 4K) for a few seconds; between captures the process idles in the
// tray for hours, and none of that memory should stay with it.
//
// Our own screen-sized pictures live in mappings of their own (core/LargeImage.h). This covers
// the large blocks that Qt and the libraries allocate: window backing stores, decoded PNGs,
// encoder buffers.
namespace lumaquill::FreedMemory {

// Called first thing in main, before anything large is allocated: every block of a megabyte
// or more becomes a mapping of its own, returned to the system the moment it is freed.
void returnLargeBlocksAtOnce();

// Returns what the allocator still keeps of freed memory, in every thread's heap. For the end
// of a capture, when its windows and pictures are gone.
void releaseFreedMemory();

} // namespace lumaquill::FreedMemory

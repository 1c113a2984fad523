#pragma once

// Lumaquill draws every window in shared memory and never with OpenGL. Qt's Wayland platform
// nevertheless loads its OpenGL client (EGL, the Mesa driver and LLVM: about 50 MiB resident
// for the rest of the process, and some 150 ms) when it makes its first window, unless told
// to use a client buffer integration it does not have, which leaves it with shared memory.
namespace lumaquill::SharedMemoryWindows {

// Before the QApplication is made: asks for no OpenGL client on a Wayland desktop, unless the
// user chose a client buffer integration.
void choose();

// Once the QApplication is made: has Qt settle the question now, while it still finds the
// request, then gives the environment back as it was, so that programs started from here
// (the file manager) make their own choice.
void settle();

} // namespace lumaquill::SharedMemoryWindows

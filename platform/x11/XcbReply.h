#pragma once

#include <cstdlib>
#include <memory>

namespace lumaquill {

// An xcb reply (or error), which the caller owns and must free().
struct XcbFree {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

} // namespace lumaquill

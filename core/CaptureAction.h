#pragma once

namespace lumaquill {

// What to do with a finished capture.
enum class CaptureAction { copy, save, pin };

} // namespace lumaquill

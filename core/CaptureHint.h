#pragma once

#include "core/Settings.h"

#include <QString>

#include <vector>

namespace lumaquill {

// The hint a capture editor shows before anything is selected: how to begin, then one short
// line per group of the main keys (selecting, delivering, the rest), each key named as the
// user's bindings have it. A key another binding has taken is left out, and a line left
// without anything to say goes with it. A quick capture keeps to drags and copies on release,
// so it says only that.
std::vector<QString> captureHintLines(const Settings& settings, bool quick);

} // namespace lumaquill

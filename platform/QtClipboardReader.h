#pragma once

#include "platform/ClipboardReader.h"

namespace lumaquill {

// Qt's own clipboard, for platforms without a backend of their own: answers at once, within
// whatever wait Qt's platform plugin allows the owner.
class QtClipboardReader final : public ClipboardReader {
public:
    bool readImage(Done done) override;
};

} // namespace lumaquill

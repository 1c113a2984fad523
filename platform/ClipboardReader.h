#pragma once

#include "core/AppError.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>

namespace lumaquill {

// What asking the clipboard for a picture gave.
struct ClipboardReading {
    // Null when the clipboard holds no picture.
    QImage image;
    // Set when it holds one that could not be had: its owner did not answer in time, or the
    // picture is too large or does not decode.
    std::optional<AppError> error;
};

// Reads the clipboard's picture without holding up the event loop while the program that owns
// the clipboard answers.
class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;

    using Done = std::function<void(const ClipboardReading&)>;

    // Asks for the clipboard's picture; done is called once with the answer, possibly before
    // this returns. While a request is under way another is dropped: false, and its done is
    // never called.
    virtual bool readImage(Done done) = 0;

protected:
    // Qt's clipboard, read at once.
    static ClipboardReading readQtClipboard();
};

} // namespace lumaquill

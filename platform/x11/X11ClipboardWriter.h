#pragma once

#include "platform/ClipboardWriter.h"

#include <QByteArray>

#include <memory>

namespace lumaquill {

// The X selection CLIPBOARD, owned and served through a connection and a thread of our own.
//
// A 4K shot is some 6 MB of PNG. Qt's clipboard answers a reader from the event loop, so the
// reader waits for whatever the loop does as the editor closes (freeing its windows and
// pictures). Here every request is answered as it arrives, without a copy of the bytes: in
// one property write where the server takes requests that large (16 MiB with BIG-REQUESTS),
// in chunks of that size (INCR) otherwise. The item offers what Qt's would: "image/png",
// "image/tiff" (made from the PNG when first asked for), TARGETS, MULTIPLE, TIMESTAMP and
// SAVE_TARGETS. It stays until another program takes the clipboard; at the end it is handed
// to a clipboard manager where one runs.
class X11ClipboardWriter final : public ClipboardWriter {
public:
    // On the display $DISPLAY names, as Qt's connection is. The connection and the thread
    // start with the first write. largestWrite: the most bytes to put into one property
    // write, 0 for as many as the server takes in one request.
    explicit X11ClipboardWriter(int largestWrite = 0);
    ~X11ClipboardWriter() override;

    X11ClipboardWriter(const X11ClipboardWriter&) = delete;
    X11ClipboardWriter& operator=(const X11ClipboardWriter&) = delete;

    // Waits until the server names our window the owner (a few round trips).
    void writePng(const QByteArray& png) override;

private:
    class Server;

    int largestWrite;
    std::unique_ptr<Server> server;
};

} // namespace lumaquill

#pragma once

#include "core/AppError.h"

#include <QByteArray>

namespace lumaquill {

// The bytes of one clipboard transfer, gathered as they arrive up to a limit: the buffer never
// holds more than the limit, and a chunk that would take it past the limit is not kept. An
// owner that sends for as long as it is read ends there, not at the request's deadline.
class ClipboardBuffer {
public:
    explicit ClipboardBuffer(qint64 limit) : limit(limit) {}

    // False, keeping nothing of the chunk, when it would take the bytes past the limit.
    bool append(const char* bytes, qint64 size);
    // Room left before the limit.
    qint64 remaining() const { return limit - data.size(); }

    const QByteArray& bytes() const { return data; }
    QByteArray take();
    void clear();

    // The most memory the buffer has held since it was made: its allocation, not its content.
    qint64 largestAllocation() const { return largest; }

    // "剪贴板里的图片太大，无法贴图。"
    static AppError tooLarge();

private:
    qint64 limit;
    QByteArray data;
    qint64 largest = 0;
};

} // namespace lumaquill

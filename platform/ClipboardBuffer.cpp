#include "platform/ClipboardBuffer.h"

#include <algorithm>
#include <utility>

namespace lumaquill {

bool ClipboardBuffer::append(const char* bytes, qint64 size)
{
    if (size > remaining())
        return false;
    const qint64 needed = data.size() + size;
    // QByteArray would grow by half again past what is needed; near the limit that is more
    // than the limit.
    if (needed > data.capacity())
        data.reserve(std::min(std::max(needed, data.capacity() * 2), limit));
    data.append(bytes, size);
    largest = std::max<qint64>(largest, data.capacity());
    return true;
}

QByteArray ClipboardBuffer::take()
{
    return std::exchange(data, QByteArray());
}

void ClipboardBuffer::clear()
{
    data = QByteArray();
}

AppError ClipboardBuffer::tooLarge()
{
    return AppError(QStringLiteral("剪贴板里的图片太大，无法贴图。"));
}

} // namespace lumaquill

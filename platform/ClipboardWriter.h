#pragma once

#include <QByteArray>

namespace lumaquill {

// Puts a finished shot on the clipboard: one item offering "image/png", exactly the given
// bytes, then "image/tiff", made from them only when a reader asks for it.
class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;

    // Replaces the clipboard's content with a PNG file. AppError "图片无法转换为 PNG。" for no
    // bytes, "无法写入剪贴板，请重试。" when the clipboard refuses the item.
    virtual void writePng(const QByteArray& png) = 0;
};

// Qt's clipboard, for every platform without a writer of its own.
class QtClipboardWriter final : public ClipboardWriter {
public:
    void writePng(const QByteArray& png) override;
};

} // namespace lumaquill

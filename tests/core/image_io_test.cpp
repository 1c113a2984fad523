/*
 * Checks ImageIO's PNG encoding and its system clipboard writes and reads, using a rendered
 * screenshot and a translucent test image. png and encodePng turn a PointImage's pixels into PNG
 * bytes at pixel size, and encodePng also reports whether the image is opaque. copy offers PNG
 * then TIFF, copyEncoded offers the given bytes as PNG, and clipboardImage decodes the picture the
 * clipboard offers in whatever image format. Failures are errors whose text errorMessage extracts,
 * and a failed encode leaves the clipboard as it was. Further cases count clipboard queries, read
 * a picture beyond Qt's default allocation limit, and check refusals of oversized or undecodable
 * pictures.
 */
#include "core/AppError.h"
#include "core/ImageIO.h"
#include "core/ImageRenderer.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/PngHeader.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>

using namespace lumaquill;
using lumaquill::fixtures::errorMessage;
using lumaquill::fixtures::pngHeaderOnly;

namespace {

// The first eight bytes of a PNG file, which encoded output must start with.
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// A 2× screenshot of a 300 × 200 point display with a few shapes on it, rendered with a mark.
PointImage renderedShot()
{
    // 600 × 400 pixels for a 300 × 200 point display, so each point is two pixels.
    QImage screenshot(600, 400, QImage::Format_RGB32);
    screenshot.fill(QColor(30, 60, 90));
    QPainter painter(&screenshot);
    painter.fillRect(100, 50, 200, 120, QColor(240, 200, 20));
    painter.drawText(120, 300, QStringLiteral("Lumaquill"));
    painter.end();
    Mark line(DrawTool::line, {5, 5}, Qt::red, 3);
    // Moves the mark's last point to (80,40), so the line runs from (5,5) to there.
    line.points.back() = {80, 40};
    // Renders the point rectangle (20,30,150,100), giving a 150 × 100 point image backed by 300 ×
    // 200 pixels with the line drawn on it.
    return ImageRenderer::render(screenshot, {300, 200}, {20, 30, 150, 100}, {line});
}

// Every alpha value from transparent to opaque, over colours that differ per pixel.
QImage translucentImage()
{
    QImage image(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 7, y * 11, (x + y) * 3, (x * 23 + y * 5) % 256));
    return image;
}

} // namespace

TEST(ImageIOTest, PngOfARenderedImageHasThePixelSizeNotThePointSize)
{
    const PointImage shot = renderedShot();
    ASSERT_EQ(shot.size, QSizeF(150, 100));

    const QByteArray bytes = ImageIO::png(shot);

    EXPECT_TRUE(bytes.startsWith(pngSignature));
    const QImage decoded = QImage::fromData(bytes, "PNG");
    // The decoded file has 300 × 200 pixels, not the 150 × 100 point size.
    EXPECT_EQ(decoded.size(), QSize(300, 200));
    // Both sides are converted to RGB32, so an equal picture does not fail on a different format
    // after decoding.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32),
              shot.pixels.convertToFormat(QImage::Format_RGB32));
}

TEST(ImageIOTest, PngKeepsTranslucentPixels)
{
    const QImage image = translucentImage();
    const QImage decoded = QImage::fromData(ImageIO::png({image, QSizeF(image.size())}), "PNG");
    // Compared in ARGB32, the format of the source, so every alpha and colour value must survive
    // exactly.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), image);
}

TEST(ImageIOTest, EncodePngGivesTheSameFileAndTellsWhetherItIsOpaque)
{
    const PointImage shot = renderedShot();
    const PngEncoder::Encoded opaque = ImageIO::encodePng(shot);
    EXPECT_EQ(opaque.bytes, ImageIO::png(shot));
    EXPECT_TRUE(opaque.opaque);

    const QImage image = translucentImage();
    EXPECT_FALSE(ImageIO::encodePng({image, QSizeF(image.size())}).opaque);
    // An empty PointImage cannot be encoded and gives the same PNG conversion error as png().
    EXPECT_EQ(errorMessage([] { ImageIO::encodePng({}); }), "图片无法转换为 PNG。");
}

TEST(ImageIOTest, PngOfAnImageWithoutPixelsFails)
{
    EXPECT_EQ(errorMessage([] { ImageIO::png({}); }), "图片无法转换为 PNG。");
}

class ClipboardTest : public testing::Test {
protected:
    // The application's clipboard. SetUp puts text on it first, so a test can tell whether a
    // failed copy replaced it.
    QClipboard& clipboard = *QGuiApplication::clipboard();

    void SetUp() override { clipboard.setText(QStringLiteral("earlier text")); }
};

TEST_F(ClipboardTest, CopyOffersPngThenTiffOfTheSamePicture)
{
    const PointImage shot = renderedShot();

    ImageIO::copy(shot);

    const QMimeData* data = clipboard.mimeData();
    ASSERT_NE(data, nullptr);
    // Exactly two formats in this order, PNG first, and no text alongside them.
    EXPECT_EQ(data->formats(), QStringList({"image/png", "image/tiff"}));
    EXPECT_EQ(data->data("image/png"), ImageIO::png(shot));
    const QImage tiff = QImage::fromData(data->data("image/tiff"), "TIFF");
    EXPECT_EQ(tiff.size(), shot.pixels.size());
    EXPECT_FALSE(data->hasText());
}

TEST_F(ClipboardTest, CopyEncodedPutsExactlyTheGivenBytes)
{
    const PointImage shot = renderedShot();
    // Any valid PNG of the picture; a different compression level makes different bytes.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Saved with quality 0 instead of ImageIO's own settings, so the bytes differ from png(),
        // as the next line asserts.
        ASSERT_TRUE(shot.pixels.save(&buffer, "PNG", 0));
    }
    ASSERT_NE(bytes, ImageIO::png(shot));

    ImageIO::copyEncoded(bytes);

    EXPECT_EQ(clipboard.mimeData()->data("image/png"), bytes);
}

TEST_F(ClipboardTest, AFailingEncodeLeavesTheClipboardAlone)
{
    EXPECT_EQ(errorMessage([] { ImageIO::copy({}); }), "图片无法转换为 PNG。");
    EXPECT_EQ(errorMessage([] { ImageIO::copyEncoded({}); }), "图片无法转换为 PNG。");
    // The text set in SetUp is still there after both failed copies.
    EXPECT_EQ(clipboard.text(), "earlier text");
}

TEST_F(ClipboardTest, ClipboardImageReadsWhatCopyWrote)
{
    const PointImage shot = renderedShot();
    ImageIO::copy(shot);
    EXPECT_EQ(ImageIO::clipboardImage().convertToFormat(QImage::Format_RGB32),
              shot.pixels.convertToFormat(QImage::Format_RGB32));
}

TEST_F(ClipboardTest, ClipboardImageDecodesOtherImageFormats)
{
    const QImage image = translucentImage().convertToFormat(QImage::Format_RGB32);
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "BMP"));
    }
    // setMimeData takes ownership of the object, so it is created with new and never deleted here.
    auto* data = new QMimeData;
    data->setData("image/bmp", bmp);
    clipboard.setMimeData(data);

    // Only image/bmp is offered, so clipboardImage must decode a format other than PNG.
    EXPECT_EQ(ImageIO::clipboardImage().convertToFormat(QImage::Format_RGB32), image);
}

TEST_F(ClipboardTest, ClipboardImageReadsAQtImage)
{
    const QImage image = translucentImage();
    clipboard.setImage(image);
    EXPECT_EQ(ImageIO::clipboardImage().convertToFormat(QImage::Format_ARGB32), image);
}

TEST_F(ClipboardTest, ClipboardImageIsNullForText)
{
    EXPECT_TRUE(ImageIO::clipboardImage().isNull());
}

// Every question to the clipboard may go to another program and wait for its answer.
class CountingMimeData : public QMimeData {
public:
    // mutable so the const overrides can count. Each call to formats, hasFormat or retrieveData
    // adds one.
    mutable int questions = 0;

    QStringList formats() const override
    {
        ++questions;
        return QMimeData::formats();
    }
    bool hasFormat(const QString& mimeType) const override
    {
        ++questions;
        return QMimeData::hasFormat(mimeType);
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        ++questions;
        return QMimeData::retrieveData(mimeType, type);
    }
};

TEST_F(ClipboardTest, ClipboardImageAsksOnceForTheFormatsAndOnceForThePicture)
{
    struct Case {
        const char* format;
        int questions;
    };
    // With a PNG offer, clipboardImage asks once for the formats and once for the data. With only
    // text it asks just for the formats and stops.
    for (const Case& entry : {Case{"image/png", 2}, Case{"text/plain", 1}}) {
        auto* data = new CountingMimeData;
        data->setData(QString::fromLatin1(entry.format), ImageIO::png(renderedShot()));
        clipboard.setMimeData(data);
        // Any AppError is ignored here; only the number of questions matters.
        try {
            ImageIO::clipboardImage();
        } catch (const AppError&) {
        }
        EXPECT_EQ(data->questions, entry.questions) << entry.format;
    }
}

// Qt's default allocation limit of 256 MiB is less than such a picture takes at 32 bits a pixel.
TEST_F(ClipboardTest, ClipboardImageReadsAPictureBeyondQtsDefaultAllocationLimit)
{
    const QColor colour(200, 40, 90);
    QByteArray bytes;
    {
        // 8200 × 8200 × 4 bytes is 268,960,000, above 256 MiB, which is 268,435,456 bytes.
        QImage large(8200, 8200, QImage::Format_RGB32);
        large.fill(colour);
        // Encoded inside the block, so the large QImage is freed before the clipboard is read.
        bytes = ImageIO::png({large, QSizeF(large.size())});
    }
    auto* data = new QMimeData;
    data->setData("image/png", bytes);
    clipboard.setMimeData(data);

    const QImage image = ImageIO::clipboardImage();
    EXPECT_EQ(image.size(), QSize(8200, 8200));
    // The last pixel has the fill colour, so the picture was decoded to its far corner.
    EXPECT_EQ(image.pixelColor(8199, 8199), colour);
}

struct OversizedCase {
    int width;
    int height;
    const char* message;
};

void PrintTo(const OversizedCase& entry, std::ostream* out)
{
    *out << entry.width << "x" << entry.height;
}

class OversizedClipboardImage : public ClipboardTest,
                                public testing::WithParamInterface<OversizedCase> {};

TEST_P(OversizedClipboardImage, IsRefusedWithItsSize)
{
    auto* data = new QMimeData;
    data->setData("image/png", pngHeaderOnly(GetParam().width, GetParam().height));
    clipboard.setMimeData(data);
    // The expected error quotes the width, then the height, e.g. 16385 × 16384.
    EXPECT_EQ(errorMessage([] { ImageIO::clipboardImage(); }), GetParam().message);
}

// 300000 × 1000 is refused even though its area, 3×10⁸, is below the 4×10⁸ of 20000 × 20000.
INSTANTIATE_TEST_SUITE_P(
    BeyondWhatAPinTakes, OversizedClipboardImage,
    testing::Values(OversizedCase{16385, 16384, "剪贴板里的图片太大（16385 × 16384），无法贴图。"},
                    OversizedCase{20000, 20000, "剪贴板里的图片太大（20000 × 20000），无法贴图。"},
                    OversizedCase{300000, 1000, "剪贴板里的图片太大（300000 × 1000），无法贴图。"}),
    [](const testing::TestParamInfo<OversizedCase>& info) {
        // Test names such as 16385x16384 come from the size.
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

TEST_F(ClipboardTest, AClipboardImageThatDoesNotDecodeIsAnErrorNotNothing)
{
    auto* data = new QMimeData;
    // A valid PNG signature followed by junk, so the data is offered as PNG but cannot be decoded.
    data->setData("image/png", QByteArray("\x89PNG\r\n\x1a\nnot a picture"));
    clipboard.setMimeData(data);
    const std::string message = errorMessage([] { ImageIO::clipboardImage(); });
    // rfind from position 0 checks that the message starts with the fixed prefix; whatever follows
    // it is not checked.
    EXPECT_EQ(message.rfind("剪贴板里的图片无法读取：", 0), 0u) << message;
}

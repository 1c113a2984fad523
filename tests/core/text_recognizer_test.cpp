// Text recognition on text drawn the way a screen shows it, and the clean-up of the spaces the
// engine puts between CJK characters.

#include "core/TextRecognizer.h"
#include "tests/support/RenderedText.h"

#include <QImage>

#include <gtest/gtest.h>

#include <ostream>

using namespace lumaquill;
using namespace lumaquill::fixtures;

namespace {

// One row of the joining table: the test's name, the raw engine text as UTF-8, and the text
// expected after joinCjkCharacters.
struct JoinCase {
    const char* name;
    const char* raw;
    const char* joined;
};

// gtest finds this overload by argument-dependent lookup, so a failing row is shown by its name
// instead of as raw bytes.
void PrintTo(const JoinCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class CjkJoining : public ::testing::TestWithParam<JoinCase> {};

TEST_P(CjkJoining, RemovesSpacesOnlyBetweenTwoCjkCharacters)
{
    // A run of spaces is removed only when both neighbours are CJK characters or full-width
    // punctuation. In "按 Ctrl + C 复 制" the spaces beside Latin text stay, and only 复 and 制 are
    // joined. Line breaks and spaces at either end are kept.
    EXPECT_EQ(joinCjkCharacters(QString::fromUtf8(GetParam().raw)),
              QString::fromUtf8(GetParam().joined));
}

// The last argument names each generated test after its row, so every name must be letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CjkJoining,
    ::testing::Values(JoinCase{"chinese", "截 图 已 复 制", "截图已复制"},
                      JoinCase{"severalSpaces", "截图   已复制", "截图已复制"},
                      JoinCase{"english", "copy the  shot", "copy the  shot"},
                      JoinCase{"latinBesideChinese", "按 Ctrl + C 复 制", "按 Ctrl + C 复制"},
                      JoinCase{"fullWidthPunctuation", "你 好 ， 世 界 。", "你好，世界。"},
                      JoinCase{"lineBreakKept", "第 一\n第 二", "第一\n第二"},
                      JoinCase{"edgeSpacesKept", " 截 图 ", " 截图 "},
                      JoinCase{"extensionB", "\xF0\xA0\x80\x80 字", "\xF0\xA0\x80\x80字"},
                      JoinCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines to draw, the font face and pixel size; dark is set only by the lightOnDark row.
struct ReadCase {
    const char* name;
    QStringList lines;
    QString face;
    int pixelSize;
    bool dark = false;
};

void PrintTo(const ReadCase& entry, std::ostream* out)
{
    *out << entry.name;
}

// Shared by several rows; the mixed line puts digits and Latin words between Chinese ones.
const QStringList chineseLines{QStringLiteral("截图已经复制到剪贴板"),
                               QStringLiteral("请选择保存文件夹后再试一次")};
const QStringList englishLines{QStringLiteral("The quick brown fox jumps over the lazy dog"),
                               QStringLiteral("Screenshots are saved as PNG files")};
const QStringList mixedLines{QStringLiteral("版本 2.4 支持 PNG 格式和 X11 桌面")};

class RenderedTextReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RenderedTextReading, ReadsAtLeastNinetyPercentOfTheCharacters)
{
    const ReadCase& entry = GetParam();
    // renderedText draws the lines into an image, and recognise reads it back.
    const QString read = TextRecognizer::recognise(
        renderedText(entry.lines, entry.face, entry.pixelSize, entry.dark));
    // The expected text is the lines joined with nothing between them, so the line break plays no
    // part in the accuracy. The text read is printed on failure.
    EXPECT_GE(characterAccuracy(entry.lines.join(QString()), read), 0.9) << read.toStdString();
    // One line of the picture is one line of the text.
    EXPECT_EQ(read.count(QLatin1Char('\n')), entry.lines.size() - 1) << read.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, RenderedTextReading,
                         ::testing::Values(ReadCase{"chinese20", chineseLines, chineseFace, 20},
                                           ReadCase{"chinese28", chineseLines, chineseFace, 28},
                                           ReadCase{"english20", englishLines, latinFace, 20},
                                           ReadCase{"english28", englishLines, latinFace, 28},
                                           ReadCase{"mixed20", mixedLines, chineseFace, 20},
                                           ReadCase{"mixed28", mixedLines, chineseFace, 28},
                                           ReadCase{"lightOnDark", englishLines, latinFace, 20,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextRecognizer, ChineseComesBackWithoutSpacesBetweenCharacters)
{
    // At 28 pixels the Chinese lines must come back with no spaces at all, and the three
    // characters of 剪贴板 must come back side by side.
    const QString read = TextRecognizer::recognise(renderedText(chineseLines, chineseFace, 28));
    EXPECT_FALSE(read.contains(QLatin1Char(' '))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("剪贴板"))) << read.toStdString();
}

TEST(TextRecognizer, EnglishKeepsTheSpacesBetweenWords)
{
    const QString read = TextRecognizer::recognise(renderedText(englishLines, latinFace, 28));
    EXPECT_TRUE(read.contains(QStringLiteral("quick brown fox"))) << read.toStdString();
}

TEST(TextRecognizer, APictureWithoutTextGivesNothing)
{
    // A 400 by 200 light grey image with no text, a null QImage and a single unfilled pixel each
    // must yield an empty QString.
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(QColor(240, 240, 240));
    EXPECT_EQ(TextRecognizer::recognise(blank), QString());
    EXPECT_EQ(TextRecognizer::recognise(QImage()), QString());
    EXPECT_EQ(TextRecognizer::recognise(QImage(1, 1, QImage::Format_RGB32)), QString());
}

TEST(TextRecognizer, AStopRequestedBeforehandGivesNothing)
{
    // The stop flag is already set when recognise is called, so even an image full of text gives
    // an empty result.
    const std::atomic_bool stop = true;
    EXPECT_EQ(TextRecognizer::recognise(renderedText(englishLines, latinFace, 28), &stop),
              QString());
}

} // namespace

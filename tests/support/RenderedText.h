#pragma once

// Text drawn the way a screen shows it, for reading it back with the text recogniser, and a
// measure of how much of it came back.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace lumaquill::fixtures {

// Sans-serif faces that are installed with the program's dependencies: a CJK face for Chinese
// (which also covers Latin letters) and the usual Latin one.
inline const QString chineseFace = QStringLiteral("WenQuanYi Micro Hei");
inline const QString latinFace = QStringLiteral("DejaVu Sans");

// The lines, one under the other with the usual line spacing, dark grey on white (or light on
// dark) with a margin, in a picture just large enough; pixelSize is the font's em size.
inline QImage renderedText(const QStringList& lines, const QString& face, int pixelSize,
                           bool dark = false)
{
    QFont font(face);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int margin = pixelSize;
    QImage image(width + 2 * margin, metrics.lineSpacing() * int(lines.size()) + 2 * margin,
                 QImage::Format_RGB32);
    image.fill(dark ? QColor(30, 30, 30) : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(dark ? QColor(230, 230, 230) : QColor(34, 34, 34));
    int baseline = margin + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(margin, baseline, line);
        baseline += metrics.lineSpacing();
    }
    return image;
}

// The text without any blanks: how the recogniser spaces words is not what is measured.
inline QString withoutBlanks(const QString& text)
{
    QString result;
    for (QChar c : text) {
        if (!c.isSpace())
            result += c;
    }
    return result;
}

// 1 − (edit distance / expected length), over the texts without blanks; 0 at worst.
inline double characterAccuracy(const QString& expectedText, const QString& actualText)
{
    const QList<uint> expected = withoutBlanks(expectedText).toUcs4();
    const QList<uint> actual = withoutBlanks(actualText).toUcs4();
    if (expected.isEmpty())
        return actual.isEmpty() ? 1.0 : 0.0;
    std::vector<qsizetype> row(actual.size() + 1);
    for (qsizetype j = 0; j <= actual.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= actual.size(); ++j) {
            const qsizetype above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (expected[i - 1] == actual[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    const double distance = double(row[actual.size()]);
    return std::max(0.0, 1.0 - distance / double(expected.size()));
}

} // namespace lumaquill::fixtures

// Text recognition: how much of rendered text comes back, per kind of text and font size, and
// how long a whole-screen selection takes.
//
//   ocr_bench            the accuracy table, then accuracy and time of 1080p and 4K selections
//
// Accuracy is 1 − edit distance / length over the characters without blanks. The text is drawn
// with QPainter (WenQuanYi Micro Hei for Chinese and mixed text, DejaVu Sans for English), dark
// on white. The whole-screen selections are filled with lines of mixed text at 16 px (1080p)
// and 28 px (4K, a 2× display); their time is the best of three after one warm-up, which also
// pays for loading the language data (shown apart); their accuracy is measured like the
// table's, over the lines that fit on the screen.

#include "core/TextRecognizer.h"
#include "tests/support/RenderedText.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <sys/resource.h>

using namespace lumaquill;
using namespace lumaquill::fixtures;

namespace {

struct Kind {
    const char* name;
    QStringList lines;
    QString face;
};

const Kind kinds[] = {
    {"Chinese",
     {QStringLiteral("截图已经复制到剪贴板"), QStringLiteral("请选择保存文件夹后再试一次"),
      QStringLiteral("贴图窗口可以拖动和缩放")},
     chineseFace},
    {"English",
     {QStringLiteral("The quick brown fox jumps over the lazy dog"),
      QStringLiteral("Screenshots are saved as PNG files"),
      QStringLiteral("Press Escape to cancel the capture")},
     latinFace},
    {"mixed",
     {QStringLiteral("版本 2.4 支持 PNG 格式和 X11 桌面"),
      QStringLiteral("按 Ctrl+C 复制截图到剪贴板"), QStringLiteral("共有 128 个文件等待上传")},
     chineseFace},
};

const int sizes[] = {12, 16, 20, 28};

// A screen of the given size filled with as many whole lines of mixed text as fit, with the
// text it shows.
struct TextScreen {
    QImage image;
    QString text;
};

TextScreen textScreen(QSize pixels, int pixelSize)
{
    QFont font(chineseFace);
    font.setPixelSize(pixelSize);
    // renderedText leaves a margin of one em above and below the lines.
    const int fitting = (pixels.height() - 2 * pixelSize) / QFontMetrics(font).lineSpacing();
    QStringList lines;
    const Kind& mixed = kinds[2];
    const Kind& english = kinds[1];
    for (int i = 0; i < fitting; ++i)
        lines << mixed.lines[i % 3] + QStringLiteral("  ") + english.lines[i % 3];
    QImage text = renderedText(lines, chineseFace, pixelSize);
    QImage screen(pixels, QImage::Format_RGB32);
    screen.fill(Qt::white);
    QPainter painter(&screen);
    painter.drawImage(0, 0, text);
    return {screen, lines.join(QString())};
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The processor time of the whole process, every thread, in milliseconds: on a busy machine
// it moves far less than the wall clock.
double processorMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::printf("| text | 12 px | 16 px | 20 px | 28 px |\n|---|---|---|---|---|\n");
    for (const Kind& kind : kinds) {
        std::printf("| %s |", kind.name);
        for (int size : sizes) {
            const QString read =
                TextRecognizer::recognise(renderedText(kind.lines, kind.face, size));
            std::printf(" %.1f %% |", 100 * characterAccuracy(kind.lines.join(QString()), read));
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    std::printf("\n| selection | accuracy | first | best of 3 | its processor time |\n"
                "|---|---|---|---|---|\n");
    const struct {
        const char* name;
        QSize pixels;
        int pixelSize;
    } screens[] = {{"1920 × 1080", {1920, 1080}, 16}, {"3840 × 2160", {3840, 2160}, 28}};
    for (const auto& screen : screens) {
        const TextScreen shown = textScreen(screen.pixels, screen.pixelSize);
        double first = 0;
        double best = std::numeric_limits<double>::max();
        double accuracy = 0;
        double bestProcessor = 0;
        for (int run = 0; run < 4; ++run) {
            QElapsedTimer timer;
            const double processorBefore = processorMilliseconds();
            timer.start();
            const QString read = TextRecognizer::recognise(shown.image);
            const double elapsed = milliseconds(timer);
            const double processor = processorMilliseconds() - processorBefore;
            if (run == 0) {
                first = elapsed;
                accuracy = characterAccuracy(shown.text, read);
            } else if (elapsed < best) {
                best = elapsed;
                bestProcessor = processor;
            }
        }
        std::printf("| %s | %.1f %% | %.0f ms | %.0f ms | %.0f ms |\n", screen.name, 100 * accuracy,
                    first, best, bestProcessor);
        std::fflush(stdout);
    }
    return 0;
}

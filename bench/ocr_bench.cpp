// Text recognition: how much of rendered text comes back, per kind of text and font size, and
// how long a whole-screen selection takes.
//
//   ocr_bench            the accuracy table, then the times for 1080p and 4K selections
//
// Accuracy is 1 − edit distance / length over the characters without blanks. The text is drawn
// with QPainter (WenQuanYi Micro Hei for Chinese and mixed text, DejaVu Sans for English), dark
// on white. The whole-screen selections are filled with lines of mixed text at 16 px (1080p)
// and 28 px (4K, a 2× display); their time is the best of three after one warm-up, which also
// pays for loading the language data (shown apart).

#include "core/TextRecognizer.h"
#include "tests/support/RenderedText.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <limits>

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

// A screen of the given size filled with lines of mixed text.
QImage textScreen(QSize pixels, int pixelSize)
{
    QStringList lines;
    const Kind& mixed = kinds[2];
    const Kind& english = kinds[1];
    for (int i = 0; i < 200; ++i)
        lines << mixed.lines[i % 3] + QStringLiteral("  ") + english.lines[i % 3];
    QImage text = renderedText(lines, chineseFace, pixelSize);
    QImage screen(pixels, QImage::Format_RGB32);
    screen.fill(Qt::white);
    QPainter painter(&screen);
    painter.drawImage(0, 0, text);
    return screen;
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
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

    std::printf("\n| selection | first | best of 3 |\n|---|---|---|\n");
    const struct {
        const char* name;
        QSize pixels;
        int pixelSize;
    } screens[] = {{"1920 × 1080", {1920, 1080}, 16}, {"3840 × 2160", {3840, 2160}, 28}};
    for (const auto& screen : screens) {
        const QImage image = textScreen(screen.pixels, screen.pixelSize);
        double first = 0;
        double best = std::numeric_limits<double>::max();
        for (int run = 0; run < 4; ++run) {
            QElapsedTimer timer;
            timer.start();
            const QString read = TextRecognizer::recognise(image);
            const double elapsed = milliseconds(timer);
            if (read.isEmpty())
                std::fprintf(stderr, "no text read from %s\n", screen.name);
            if (run == 0)
                first = elapsed;
            else
                best = std::min(best, elapsed);
        }
        std::printf("| %s | %.0f ms | %.0f ms |\n", screen.name, first, best);
        std::fflush(stdout);
    }
    return 0;
}

#include "core/TextRecognizer.h"

#include "core/AppError.h"
#include "core/TextEngine.h"

#include <QPainter>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace lumaquill {

namespace {

bool isCjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x2FDF)       // radicals
           || (c >= 0x3000 && c <= 0x303F)    // CJK punctuation: 。、「」
           || (c >= 0x3400 && c <= 0x4DBF)    // extension A
           || (c >= 0x4E00 && c <= 0x9FFF)    // unified ideographs
           || (c >= 0xF900 && c <= 0xFAFF)    // compatibility ideographs
           || (c >= 0xFF00 && c <= 0xFFEF)    // full-width forms: ，！？（）
           || (c >= 0x20000 && c <= 0x3134F); // extensions B to G
}

// A selection up to this size is read at twice its size, as it costs little: small glyphs
// lose strokes otherwise (Chinese at 12 px came back empty), and in a terminal's tight lines
// the height of the text cannot be told from the rows of ink.
constexpr qint64 alwaysUpscaledArea = 1000 * 1000;

// In a larger one, text whose lines are lower than this (in pixels of ink, from the top of the
// tallest glyph to the bottom of the lowest) is enlarged; larger text the engine reads as it
// is, and enlarging a screen full of it would only add work.
constexpr int smallLineHeight = 14;

// Upscaled pictures stay within a 4K screen's pixels.
constexpr qint64 largestUpscaledArea = qint64(3840) * 2160;

// Screen pixels are about 96 per inch; the engine only uses this to judge glyph sizes.
constexpr int screenResolution = 96;

// The height of a typical line of text in a picture of dark text on a light ground: the median
// height of the bands of rows that hold ink, leaving out rules and specks a few rows high; 0
// when there is none.
int typicalLineHeight(const QImage& grey, int groundLevel)
{
    // Ink is well darker than the ground, which dominates the mean.
    const int inkLevel = groundLevel * 3 / 5;
    std::vector<int> bands;
    int band = 0;
    for (int y = 0; y <= grey.height(); ++y) {
        bool inked = false;
        if (y < grey.height()) {
            const uchar* line = grey.constScanLine(y);
            inked = std::any_of(line, line + grey.width(),
                                [inkLevel](uchar level) { return level < inkLevel; });
        }
        if (inked) {
            ++band;
            continue;
        }
        if (band >= 4)
            bands.push_back(band);
        band = 0;
    }
    if (bands.empty())
        return 0;
    std::nth_element(bands.begin(), bands.begin() + std::ptrdiff_t(bands.size() / 2), bands.end());
    return bands[bands.size() / 2];
}

// Grey pixels, dark text on a light ground, which is what the engine's models were trained on,
// small text enlarged; scale tells by how much.
QImage prepared(const QImage& image, double& scale)
{
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
    qint64 sum = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            sum += line[x];
    }
    const qint64 count = qint64(grey.width()) * grey.height();
    int meanLevel = count > 0 ? int(sum / count) : 255;
    if (meanLevel < 128) {
        grey.invertPixels();
        meanLevel = 255 - meanLevel;
    }

    scale = 1;
    if (count > alwaysUpscaledArea) {
        const int lineHeight = typicalLineHeight(grey, meanLevel);
        if (lineHeight == 0 || lineHeight >= smallLineHeight)
            return grey;
    }
    scale = std::min(2.0, std::sqrt(double(largestUpscaledArea) / double(count)));
    // Less than a quarter larger is not worth the time.
    if (scale < 1.25) {
        scale = 1;
        return grey;
    }
    return grey.scaled((QSizeF(grey.size()) * scale).toSize(), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
}

// The engine module, loaded once for the whole program.
struct EngineModule {
    LumaquillTextEngineReadFunction read = nullptr;
    LumaquillTextEngineFreeFunction free = nullptr;
    // Why it could not be loaded; empty when it was.
    QString error;
};

// Where the module may be, next to the running program: installed, it is in the library
// folder the build chose (TEXT_ENGINE_FROM_BINARY, relative to the program's folder); in a
// build tree it sits beside the program, or one folder up from the tests and benchmarks. Only
// folders of the program's own installation: never a path from the environment.
std::vector<std::filesystem::path> moduleCandidates()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path folder = program.parent_path();
    return {folder / TEXT_ENGINE_FROM_BINARY / textEngineFileName, folder / textEngineFileName,
            folder.parent_path() / textEngineFileName};
}

EngineModule loadModule()
{
    EngineModule module;
    std::filesystem::path found;
    for (const std::filesystem::path& candidate : moduleCandidates()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            found = candidate;
            break;
        }
    }
    if (found.empty()) {
        module.error = QStringLiteral("找不到文字识别组件 %1，请重新安装 Lumaquill。")
                           .arg(QString::fromLatin1(textEngineFileName));
        return module;
    }
    // Never closed: the engine keeps its language data for the next picture.
    void* handle = dlopen(found.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        module.error =
            QStringLiteral("无法载入文字识别组件：%1").arg(QString::fromLocal8Bit(dlerror()));
        return module;
    }
    const auto version = reinterpret_cast<LumaquillTextEngineVersionFunction>(
        dlsym(handle, textEngineVersionSymbol));
    module.read =
        reinterpret_cast<LumaquillTextEngineReadFunction>(dlsym(handle, textEngineReadSymbol));
    module.free =
        reinterpret_cast<LumaquillTextEngineFreeFunction>(dlsym(handle, textEngineFreeSymbol));
    if (!version || !module.read || !module.free || version() != lumaquillTextEngineVersion) {
        module = EngineModule{};
        module.error = QStringLiteral("文字识别组件 %1 与本程序的版本不符，请重新安装 Lumaquill。")
                           .arg(QString::fromStdString(found.string()));
    }
    return module;
}

const EngineModule& engineModule()
{
    static const EngineModule module = loadModule();
    return module;
}

bool stopRequested(void* flag)
{
    return static_cast<const std::atomic_bool*>(flag)->load();
}

} // namespace

QString joinCjkCharacters(const QString& text)
{
    const QList<uint> characters = text.toUcs4();
    QString joined;
    joined.reserve(text.size());
    // The character before a run of spaces; none at the start of the text.
    char32_t previous = 0;
    qsizetype i = 0;
    while (i < characters.size()) {
        if (characters[i] == U' ') {
            qsizetype end = i;
            while (end < characters.size() && characters[end] == U' ')
                ++end;
            if (!(isCjk(previous) && end < characters.size() && isCjk(characters[end])))
                joined += QString(end - i, QLatin1Char(' '));
            i = end;
            continue;
        }
        previous = characters[i];
        joined += QString::fromUcs4(&previous, 1);
        ++i;
    }
    return joined;
}

std::optional<QString> TextRecognizer::engineProblem()
{
    const EngineModule& module = engineModule();
    if (module.error.isEmpty())
        return std::nullopt;
    return module.error;
}

QString TextRecognizer::recognise(const QImage& image, const std::atomic_bool* cancelled)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return {};
    const EngineModule& module = engineModule();
    if (!module.error.isEmpty())
        throw AppError(module.error);
    double scale = 1;
    const QImage grey = prepared(image, scale);

    const LumaquillTextRequest request{
        .pixels = grey.constBits(),
        .width = grey.width(),
        .height = grey.height(),
        .bytesPerLine = static_cast<int>(grey.bytesPerLine()),
        .resolution = static_cast<int>(std::lround(scale * screenResolution)),
        .languages = languages,
        .cancelled = cancelled ? &stopRequested : nullptr,
        .context = const_cast<std::atomic_bool*>(cancelled),
    };
    char* raw = nullptr;
    const int status = module.read(&request, &raw);
    if (status == lumaquillTextNoEngine)
        throw AppError(QStringLiteral(
            "无法载入文字识别的语言数据（简体中文和英文）。请安装 tesseract-ocr-chi-sim 和 "
            "tesseract-ocr-eng。"));
    QString text;
    if (raw) {
        if (status == lumaquillTextRead)
            text = QString::fromUtf8(raw);
        module.free(raw);
    }

    QStringList lines = joinCjkCharacters(text).split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

} // namespace lumaquill

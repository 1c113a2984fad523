// probe-window: one full-screen window of a solid colour per named screen, reporting on
// standard output what reaches it. For tests of the Wayland desktop and its input.
//
//   probe-window SCREEN=#RRGGBB [SCREEN=#RRGGBB ...]
//
// In place of a colour, "pattern" fills the window with pixels that each differ from their
// neighbours and from the same place on another screen (red and green from the device pixel's
// column and row, blue from their high bits and the screen), so that a picture cut out of the
// screen at a wrong place or scale does not match.
//
// Lines written (one per event, flushed at once; positions in the window's logical pixels):
//   ready SCREEN WIDTHxHEIGHT     the window has painted its first frame at that size
//   key SCREEN SEQUENCE [TEXT]    a key press: the key with its modifiers as Qt names them
//                                 ("F1", "Ctrl+C"), then the printable text it types, if any
//   press SCREEN BUTTON X Y       a pointer button went down (left, right, middle)
//   release SCREEN BUTTON X Y     and up again
// Exits 2 when a screen is not there or an argument is malformed.

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void report(const QString& line)
{
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

QString buttonName(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return QStringLiteral("left");
    case Qt::RightButton:
        return QStringLiteral("right");
    case Qt::MiddleButton:
        return QStringLiteral("middle");
    default:
        return QStringLiteral("other");
    }
}

// Each device pixel of the window its own colour; screenIndex keeps screens apart.
QImage pattern(QSize pixels, int screenIndex)
{
    QImage image(pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            line[x] = qRgb(x & 0xff, y & 0xff,
                           ((x >> 8) & 0x0f) << 4 ^ ((y >> 8) & 0x0f) ^ screenIndex * 0x55);
    }
    return image;
}

class ProbeWindow : public QRasterWindow {
public:
    // An invalid colour paints the pattern.
    ProbeWindow(QScreen* screen, QColor colour, int screenIndex)
        : colour_(colour), name_(screen->name()), screenIndex_(screenIndex)
    {
        setScreen(screen);
        setGeometry(screen->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (colour_.isValid()) {
            painter.fillRect(QRect(QPoint(), size()), colour_);
        } else {
            const QSize pixels = (QSizeF(size()) * devicePixelRatio()).toSize();
            if (patternImage_.size() != pixels)
                patternImage_ = pattern(pixels, screenIndex_);
            patternImage_.setDevicePixelRatio(devicePixelRatio());
            painter.drawImage(QPoint(0, 0), patternImage_);
        }
        // The size the compositor gave the window: only a full-screen one covers the bar.
        if (!reportedReady_ && size() == screen()->geometry().size()) {
            reportedReady_ = true;
            report(QStringLiteral("ready %1 %2x%3").arg(name_).arg(width()).arg(height()));
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        const bool modifierOnly = key == Qt::Key_Control || key == Qt::Key_Shift ||
                                  key == Qt::Key_Alt || key == Qt::Key_Meta;
        if (modifierOnly)
            return;
        // Shift is part of the text already; naming it too would read "Shift+!".
        const Qt::KeyboardModifiers modifiers =
            event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const QString sequence = QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString();
        // Control characters (Ctrl+C types U+0003) would garble the line.
        QString text = event->text();
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isPrint(); }))
            text.clear();
        report(QStringLiteral("key %1 %2 %3").arg(name_, sequence, text).trimmed());
    }

    void mousePressEvent(QMouseEvent* event) override { reportButton("press", event); }
    void mouseReleaseEvent(QMouseEvent* event) override { reportButton("release", event); }

private:
    void reportButton(const char* what, QMouseEvent* event)
    {
        const QPoint position = event->position().toPoint();
        report(QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(QLatin1String(what), name_, buttonName(event->button()))
                   .arg(position.x())
                   .arg(position.y()));
    }

    QColor colour_;
    QString name_;
    int screenIndex_ = 0;
    QImage patternImage_;
    bool reportedReady_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    std::vector<std::unique_ptr<ProbeWindow>> windows;
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs("usage: probe-window SCREEN=#RRGGBB|pattern [SCREEN=...]\n", stderr);
        return 2;
    }
    for (const QString& argument : arguments) {
        const QString screenName = argument.section('=', 0, 0);
        const QString paint = argument.section('=', 1);
        const bool isPattern = paint == QLatin1String("pattern");
        const QColor colour = isPattern ? QColor() : QColor(paint);
        QScreen* screen = nullptr;
        for (QScreen* candidate : QGuiApplication::screens()) {
            if (candidate->name() == screenName)
                screen = candidate;
        }
        if (screen == nullptr || (!isPattern && !colour.isValid())) {
            std::fprintf(stderr, "probe-window: no screen \"%s\" or a bad colour in \"%s\"\n",
                         qPrintable(screenName), qPrintable(argument));
            return 2;
        }
        windows.push_back(std::make_unique<ProbeWindow>(
            screen, colour, int(QGuiApplication::screens().indexOf(screen))));
        windows.back()->showFullScreen();
    }
    return application.exec();
}

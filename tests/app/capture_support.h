#pragma once

// Shared pieces of the capture editor's widget tests: a canvas over a synthetic screen, mouse
// gestures given in canvas coordinates (y upwards) and delivered as real Qt events, and key
// presses carrying the X11 keycode a keyboard sends.

#include "app/AnnotationTextInput.h"
#include "app/CaptureCanvas.h"
#include "core/Settings.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "X11Keycodes.h"
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Readable failure messages for the Qt values the tests compare.
inline void PrintTo(const QRectF& rect, std::ostream* out)
{
    *out << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " × " << rect.height()
         << ")";
}
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    PrintTo(QRectF(rect), out);
}
inline void PrintTo(const QPointF& point, std::ostream* out)
{
    *out << "(" << point.x() << ", " << point.y() << ")";
}
inline void PrintTo(const QColor& color, std::ostream* out)
{
    *out << "rgba(" << color.red() << ", " << color.green() << ", " << color.blue() << ", "
         << color.alpha() << ")";
}
inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << " × " << size.height();
}
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lumaquill {

namespace testing {

struct Key {
    Qt::Key qtKey;
    quint32 x11Keycode;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = {};
};

inline const Key escapeKey{Qt::Key_Escape, x11::escape, Qt::NoModifier, QStringLiteral("\x1b")};
inline const Key sKey{Qt::Key_S, x11::s, Qt::NoModifier, QStringLiteral("s")};
inline const Key returnKey{Qt::Key_Return, x11::returnKey, Qt::NoModifier, QStringLiteral("\r")};
inline const Key f1Key{Qt::Key_F1, x11::f1};
inline const Key f3Key{Qt::Key_F3, x11::f3};
inline const Key ctrlC{Qt::Key_C, x11::c, Qt::ControlModifier, QStringLiteral("\x03")};
inline const Key ctrlZ{Qt::Key_Z, x11::z, Qt::ControlModifier, QStringLiteral("\x1a")};
inline const Key oKey{Qt::Key_O, x11::o, Qt::NoModifier, QStringLiteral("o")};
inline const Key ctrlY{Qt::Key_Y, x11::y, Qt::ControlModifier, QStringLiteral("\x19")};

// Delivers a key press to a widget the way the platform does: unaccepted, it travels on to the
// widget's parents.
inline void press(QWidget* target, const Key& key)
{
    QKeyEvent event(QEvent::KeyPress, key.qtKey, key.modifiers, key.x11Keycode, 0, 0, key.text);
    QApplication::sendEvent(target, &event);
    QKeyEvent release(QEvent::KeyRelease, key.qtKey, key.modifiers, key.x11Keycode, 0, 0, key.text);
    QApplication::sendEvent(target, &release);
}

// What an input method sends: a composition in progress, and the text it finally commits.
inline void compose(QWidget* input, const QString& preedit)
{
    QInputMethodEvent event(preedit, {});
    QApplication::sendEvent(input, &event);
}
inline void commitComposition(QWidget* input, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(input, &event);
}

// A screen with a pattern of four flat quadrants, so crops and mosaics can be told apart.
inline QImage quadrantScreen(QSize pixels)
{
    QImage image(pixels, QImage::Format_RGB32);
    QPainter painter(&image);
    const int halfWidth = pixels.width() / 2;
    const int halfHeight = pixels.height() / 2;
    painter.fillRect(0, 0, halfWidth, halfHeight, QColor(200, 120, 40));
    painter.fillRect(halfWidth, 0, pixels.width() - halfWidth, halfHeight, QColor(40, 160, 200));
    painter.fillRect(0, halfHeight, halfWidth, pixels.height() - halfHeight, QColor(90, 200, 90));
    painter.fillRect(halfWidth, halfHeight, pixels.width() - halfWidth,
                     pixels.height() - halfHeight, QColor(230, 230, 230));
    return image;
}

inline QImage flatScreen(QSize pixels, QColor color)
{
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

struct Completion {
    PointImage image;
    CaptureAction action;
};

// One canvas, shown on the offscreen platform, with its callbacks recorded.
class CanvasFixture : public ::testing::Test {
protected:
    static constexpr QSizeF viewSize{400, 300};

    void SetUp() override { open(flatScreen(viewSize.toSize(), QColor(128, 128, 128))); }

    void open(const QImage& screen, QSizeF size = viewSize, bool quick = false,
              const Settings& settings = Settings(QStringLiteral("/tmp/lumaquill-tests")))
    {
        canvas = std::make_unique<CaptureCanvas>(screen, size, settings, quick);
        canvas->onComplete = [this](const PointImage& image, CaptureAction action,
                                    const CanvasRect&) {
            completions.push_back({image, action});
        };
        canvas->onCancel = [this] { ++cancels; };
        canvas->onBeginSelection = [this] { ++selectionsBegun; };
        canvas->show();
        canvas->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(canvas.get()));
        canvas->setFocus();
    }

    // A canvas point (y upwards) as a widget position (y downwards).
    QPoint at(QPointF point) const
    {
        return QPoint(qRound(point.x()), qRound(canvas->height() - point.y()));
    }

    void pressAt(QPointF point, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(canvas.get(), button, Qt::NoModifier, at(point));
    }
    void moveTo(QPointF point) { QTest::mouseMove(canvas.get(), at(point)); }
    void releaseAt(QPointF point, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(canvas.get(), button, Qt::NoModifier, at(point));
    }
    void click(QPointF point, Qt::MouseButton button = Qt::LeftButton)
    {
        pressAt(point, button);
        releaseAt(point, button);
    }

    // Press, a few intermediate moves, release.
    void dragFromTo(QPointF from, QPointF to)
    {
        pressAt(from);
        for (int step = 1; step <= 4; ++step)
            moveTo(from + (to - from) * step / 4.0);
        releaseAt(to);
    }

    void select(const QRectF& rect) { dragFromTo(rect.topLeft(), rect.bottomRight()); }

    AnnotationTextInput* textInput() const
    {
        return canvas->findChild<AnnotationTextInput*>(QStringLiteral("annotation-text-input"));
    }

    // The canvas as it paints itself, one pixel per point, without the toolbar over it.
    QImage painted() const
    {
        QImage image(canvas->size(), QImage::Format_RGB32);
        canvas->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return image;
    }
    // The colour painted at a canvas point.
    QColor paintedAt(const QImage& image, QPointF point) const
    {
        return image.pixelColor(at(point) - QPoint(0, 1));
    }

    std::unique_ptr<CaptureCanvas> canvas;
    std::vector<Completion> completions;
    int cancels = 0;
    int selectionsBegun = 0;
};

// Colours within a small distance, for antialiased and blended pixels.
inline bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace testing
} // namespace lumaquill

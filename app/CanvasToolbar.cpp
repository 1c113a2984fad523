// The toolbar beside the selection: how it is built, where it goes and which tool it
// highlights.

#include "app/CaptureCanvas.h"

#include "app/ActionButton.h"
#include "app/Palette.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lumaquill {

namespace {

constexpr double toolbarMargin = 8;
constexpr double selectionGap = 10;

// The toolbar is a white panel whatever the desktop theme, so its dark glyphs always read.
QPalette lightPalette()
{
    const QColor ink(28, 28, 30);
    QPalette palette(QColor(246, 246, 246), Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, ink);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, Palette::accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

class ToolbarPanel : public QFrame {
public:
    explicit ToolbarPanel(QWidget* parent) : QFrame(parent)
    {
        setPalette(lightPalette());
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(199, 199, 199), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    }

    // A press between the buttons belongs to the panel; passed on, it would start a new
    // selection on the canvas underneath.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

class ColorSwatch : public QAbstractButton {
public:
    ColorSwatch(const Palette::AnnotationColor& entry, QWidget* parent)
        : QAbstractButton(parent), color(entry.color)
    {
        setFixedSize(17, 17);
        setAccessibleName(entry.name);
        setToolTip(entry.name);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(204, 204, 204), 1));
        painter.setBrush(color);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QColor color;
};

// Paints itself rather than filling its background: a child that fills its background counts
// as opaque, and Qt then cuts it out of the canvas's paint area, which turns every backdrop
// blit of a full repaint into a slow clipped one.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 22); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(214, 214, 214));
    }
};

QWidget* divider(QWidget* parent)
{
    return new Divider(parent);
}

} // namespace

QString CaptureCanvas::bindingLabel(ShortcutAction action) const
{
    return settings.shortcut(action).label(KeyNotation::Linux);
}

void CaptureCanvas::buildToolbar()
{
    auto* panel = new ToolbarPanel(this);
    panel->setObjectName(QStringLiteral("capture-toolbar"));
    panel->setAccessibleName(QStringLiteral("标注工具栏"));

    // Handlers hold the canvas weakly and do nothing once it is gone.
    const QPointer<CaptureCanvas> canvas(this);
    const auto onCanvas = [canvas](auto action) {
        return [canvas, action] {
            if (canvas)
                action(*canvas);
        };
    };

    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(3);
    for (DrawTool drawTool : allDrawTools) {
        if (drawTool == DrawTool::move)
            continue;
        auto* button =
            new ActionButton(symbol(drawTool), title(drawTool),
                             onCanvas([drawTool](CaptureCanvas& c) { c.choose(drawTool); }), panel);
        tools[drawTool] = button;
        firstRow->addWidget(button);
    }
    firstRow->addWidget(divider(panel));
    undoButton = new ActionButton(QStringLiteral("arrow.uturn.backward"),
                                  QStringLiteral("撤销 · ") + bindingLabel(ShortcutAction::undo),
                                  onCanvas([](CaptureCanvas& c) { c.undo(); }), panel);
    redoButton = new ActionButton(QStringLiteral("arrow.uturn.forward"),
                                  QStringLiteral("重做 · ") + bindingLabel(ShortcutAction::redo),
                                  onCanvas([](CaptureCanvas& c) { c.redo(); }), panel);
    firstRow->addWidget(undoButton);
    firstRow->addWidget(redoButton);
    firstRow->addWidget(divider(panel));
    firstRow->addWidget(
        new ActionButton(QStringLiteral("square.and.arrow.down"),
                         QStringLiteral("保存 · ") + bindingLabel(ShortcutAction::save),
                         onCanvas([](CaptureCanvas& c) { c.finish(CaptureAction::save); }), panel));
    firstRow->addWidget(new ActionButton(
        QStringLiteral("pin"), QStringLiteral("贴图 · ") + bindingLabel(ShortcutAction::pin),
        onCanvas([](CaptureCanvas& c) { c.finish(CaptureAction::pin); }), panel));
    firstRow->addWidget(new ActionButton(
        QStringLiteral("xmark"), QStringLiteral("取消 · ") + bindingLabel(ShortcutAction::cancel),
        onCanvas([](CaptureCanvas& c) { c.cancel(); }), panel));
    firstRow->addWidget(
        new ActionButton(QStringLiteral("checkmark"),
                         QStringLiteral("复制 · ") + bindingLabel(ShortcutAction::copy) +
                             QStringLiteral(" / ") + Shortcut(8, Shortcut::command).label(),
                         onCanvas([](CaptureCanvas& c) { c.finish(CaptureAction::copy); }), panel));

    auto* secondRow = new QHBoxLayout;
    secondRow->setSpacing(7);
    const auto& colors = Palette::annotationColors();
    for (int index = 0; index < static_cast<int>(colors.size()); ++index) {
        auto* swatch = new ColorSwatch(colors[static_cast<std::size_t>(index)], panel);
        connect(swatch, &QAbstractButton::clicked, this, [this, index] { pickColor(index); });
        secondRow->addWidget(swatch);
    }
    auto* widths = new QComboBox(panel);
    widths->addItems({QStringLiteral("2 pt"), QStringLiteral("3 pt"), QStringLiteral("5 pt"),
                      QStringLiteral("8 pt")});
    widths->setCurrentIndex(1);
    widths->setAccessibleName(QStringLiteral("标注粗细"));
    widths->setFocusPolicy(Qt::NoFocus);
    connect(widths, &QComboBox::activated, this, &CaptureCanvas::pickWidth);
    secondRow->addWidget(widths);
    secondRow->addStretch();

    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(8, 7, 8, 7);
    rows->setSpacing(5);
    rows->addLayout(firstRow);
    rows->addLayout(secondRow);

    panel->adjustSize();
    panel->hide();
    toolbar = panel;
}

void CaptureCanvas::updateToolbar()
{
    if (quick || selectionRect.width() < 2 || selectionRect.height() < 2) {
        toolbar->hide();
        return;
    }
    toolbar->adjustSize();
    const double width = toolbar->width();
    const double height = toolbar->height();
    const double viewWidth = boundsSize.width();
    const double viewHeight = boundsSize.height();

    // Right-aligned with the selection, but never closer than the margin to the view's sides;
    // the left margin wins on a view too narrow for both.
    const double x = std::min(std::max(selectionRect.right() - width, toolbarMargin),
                              std::max(viewWidth - width - toolbarMargin, toolbarMargin));
    // Below the selection; above it when there is no room below; inside the view regardless.
    double y = selectionRect.top() - height - selectionGap;
    if (y < toolbarMargin)
        y = std::min(selectionRect.bottom() + selectionGap, viewHeight - height - toolbarMargin);
    y = std::max(y, toolbarMargin);

    toolbar->move(static_cast<int>(std::lround(x)),
                  static_cast<int>(std::lround(viewHeight - y - height)));
    toolbar->show();
    toolbar->raise();
    undoButton->setEnabled(annotations.canUndo());
    redoButton->setEnabled(annotations.canRedo());
}

void CaptureCanvas::highlightActiveTool()
{
    for (const auto& [drawTool, button] : tools)
        button->setHighlighted(drawTool == activeTool);
}

} // namespace lumaquill

/*
 * Builds the two-row annotation panel and relays its clicks to the owner without deciding what
 * they mean. The action row holds a button for every draw tool except move, then undo and redo,
 * save, pin, cancel, copy and text recognition; the style row holds the palette swatches, the
 * custom swatch, the width pop-up and the fill toggle. Each button runs through addButton, which
 * guards against a destroyed toolbar and fires the matching public callback through callIfSet.
 * Going the other way, showState pushes the editor's state back into the widgets: enabled buttons,
 * highlights, the width index and the active swatch.
 */
#include "app/CanvasToolbar.h"

#include "app/ActionButton.h"
#include "app/Palette.h"
#include "core/KeyCode.h"
#include "core/LineWidths.h"
#include "core/Shortcut.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QConicalGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <optional>

namespace lumaquill {

// One colour of the palette, or the custom colour (a rainbow ring until one is picked). The
// active colour's swatch carries a ring in the accent colour.
class ColorSwatch : public QAbstractButton {
public:
    ColorSwatch(std::optional<QColor> color, const QString& name, QWidget* parent)
        : QAbstractButton(parent), color(color)
    {
        // No focus policy, so clicking a swatch leaves keyboard focus on the canvas or the text
        // field being typed.
        setFixedSize(21, 21);
        setAccessibleName(name);
        setToolTip(name);
        setFocusPolicy(Qt::NoFocus);
    }

    std::optional<QColor> swatchColor() const { return color; }
    bool isActive() const { return active; }
    // Repaints only on an actual change, since showState calls this for every swatch each time the
    // state is shown.
    void setActive(bool value)
    {
        if (active == value)
            return;
        active = value;
        update();
    }
    void setSwatchColor(std::optional<QColor> value)
    {
        color = value;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 17-point disc, with room around it for the active ring.
        const QRectF disc = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        if (color) {
            painter.setPen(QPen(QColor(204, 204, 204), 1));
            painter.setBrush(*color);
            painter.drawEllipse(disc);
        } else {
            // The sweep starts at 90 degrees, at the top. Seven stops fall at i/6, for example i =
            // 3 puts cyan at 0.5, with red at both ends so the hue wheel closes without a seam.
            QConicalGradient rainbow(disc.center(), 90);
            const QColor hues[] = {Qt::red,  Qt::yellow,  Qt::green, Qt::cyan,
                                   Qt::blue, Qt::magenta, Qt::red};
            for (int i = 0; i < 7; ++i)
                rainbow.setColorAt(i / 6.0, hues[i]);
            painter.setPen(Qt::NoPen);
            painter.setBrush(rainbow);
            painter.drawEllipse(disc);
            painter.setBrush(Qt::white);
            // A white dot 7 points across at the centre of the rainbow.
            painter.drawEllipse(disc.center(), 3.5, 3.5);
        }
        if (active) {
            painter.setPen(QPen(Palette::accent(), 2));
            painter.setBrush(Qt::NoBrush);
            // A 2-point pen on a rect inset by 1 covers the outer 2 points of the swatch, reaching
            // just to the disc's border, which starts at 2.
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    std::optional<QColor> color;
    bool active = false;
};

namespace {

// The toolbar is a white panel whatever the desktop theme, so its dark glyphs always read.
QPalette lightPalette()
{
    const QColor ink(28, 28, 30);
    // QPalette(button, window) derives the remaining roles from these two colours; the text roles
    // and selection colours are then overridden.
    QPalette palette(QColor(246, 246, 246), Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, ink);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, Palette::accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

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

QString bindingLabel(const Settings& settings, ShortcutAction action)
{
    // Always in Linux key notation, whatever the desktop.
    return settings.shortcut(action).label(KeyNotation::Linux);
}

// Calls a callback when it is set, on a copy, so the callback may replace itself.
template <typename Callback, typename... Arguments>
void callIfSet(const Callback& callback, Arguments... arguments)
{
    if (callback) {
        // The std::function is copied before the call, so if the callback reassigns its own
        // member, the object being executed is not destroyed mid-call.
        const auto call = callback;
        call(arguments...);
    }
}

} // namespace

CanvasToolbar::CanvasToolbar(const Settings& settings, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("capture-toolbar"));
    setAccessibleName(QStringLiteral("标注工具栏"));
    setPalette(lightPalette());
    setCursor(Qt::ArrowCursor);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 7, 8, 7);
    rows->setSpacing(5);
    rows->addLayout(buildActionRow(settings));
    rows->addLayout(buildStyleRow());
    // Sizes the frame to its layout at once, so it already has a real size before it is first
    // positioned.
    adjustSize();
}

ActionButton* CanvasToolbar::addButton(QLayout* row, const QString& symbol, const QString& title,
                                       std::function<void(CanvasToolbar&)> action)
{
    // A button may outlive its toolbar (reparented away); it then does nothing.
    const QPointer<CanvasToolbar> toolbar(this);
    // Both the guard and the action are captured by value, so the click handler depends on nothing
    // outside the lambda.
    auto* button = new ActionButton(
        symbol, title,
        [toolbar, action] {
            if (toolbar)
                action(*toolbar);
        },
        this);
    row->addWidget(button);
    return button;
}

QLayout* CanvasToolbar::buildActionRow(const Settings& settings)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(3);
    for (DrawTool drawTool : allDrawTools) {
        // Move gets no button and no entry in tools, so showState highlights no tool button while
        // the state names move.
        if (drawTool == DrawTool::move)
            continue;
        tools[drawTool] =
            addButton(row, symbol(drawTool), title(drawTool),
                      [drawTool](CanvasToolbar& t) { callIfSet(t.onChoose, drawTool); });
    }
    row->addWidget(new Divider(this));
    undoButton = addButton(row, QStringLiteral("arrow.uturn.backward"),
                           QStringLiteral("撤销 · ") + bindingLabel(settings, ShortcutAction::undo),
                           [](CanvasToolbar& t) { callIfSet(t.onUndo); });
    redoButton = addButton(row, QStringLiteral("arrow.uturn.forward"),
                           QStringLiteral("重做 · ") + bindingLabel(settings, ShortcutAction::redo),
                           [](CanvasToolbar& t) { callIfSet(t.onRedo); });
    row->addWidget(new Divider(this));
    addButton(row, QStringLiteral("square.and.arrow.down"),
              QStringLiteral("保存 · ") + bindingLabel(settings, ShortcutAction::save),
              [](CanvasToolbar& t) { callIfSet(t.onFinish, CaptureAction::save); });
    addButton(row, QStringLiteral("pin"),
              QStringLiteral("贴图 · ") + bindingLabel(settings, ShortcutAction::pin),
              [](CanvasToolbar& t) { callIfSet(t.onFinish, CaptureAction::pin); });
    addButton(row, QStringLiteral("xmark"),
              QStringLiteral("取消 · ") + bindingLabel(settings, ShortcutAction::cancel),
              [](CanvasToolbar& t) { callIfSet(t.onCancel); });
    // The copy title lists the configurable binding and then the fixed Command-C shortcut,
    // labelled in Shortcut's default notation.
    addButton(row, QStringLiteral("checkmark"),
              QStringLiteral("复制 · ") + bindingLabel(settings, ShortcutAction::copy) +
                  QStringLiteral(" / ") + Shortcut(KeyCode::c, Shortcut::command).label(),
              [](CanvasToolbar& t) { callIfSet(t.onFinish, CaptureAction::copy); });
    row->addWidget(new Divider(this));
    // Its key, O, is fixed and gives way to any binding, so the title does not name it.
    recognizeButton = addButton(row, QStringLiteral("text.viewfinder"), QStringLiteral("识别文字"),
                                [](CanvasToolbar& t) { callIfSet(t.onRecognizeText); });
    return row;
}

QLayout* CanvasToolbar::buildStyleRow()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(7);
    for (const Palette::AnnotationColor& entry : Palette::annotationColors()) {
        // Each palette swatch captures its own colour by value, and a click reports exactly that
        // colour through onPickColor.
        auto* swatch = new ColorSwatch(entry.color, entry.name, this);
        const QColor color = entry.color;
        connect(swatch, &QAbstractButton::clicked, this,
                [this, color] { callIfSet(onPickColor, color); });
        row->addWidget(swatch);
        swatches.push_back(swatch);
    }
    // Starts with no colour, so it paints the rainbow ring until showState hands it a colour from
    // outside the palette.
    customSwatch = new ColorSwatch(std::nullopt, QStringLiteral("自定义颜色"), this);
    connect(customSwatch, &QAbstractButton::clicked, this,
            [this] { callIfSet(onPickCustomColor); });
    row->addWidget(customSwatch);
    auto* widths = new QComboBox(this);
    widthPopup = widths;
    // Item i shows lineWidths[i], so a combo index is also a lineWidths index, and that index is
    // what onPickWidth receives.
    for (double width : lineWidths)
        widths->addItem(QStringLiteral("%1 pt").arg(width));
    widths->setCurrentIndex(static_cast<int>(defaultLineWidthIndex));
    widths->setAccessibleName(QStringLiteral("标注粗细"));
    widths->setFocusPolicy(Qt::NoFocus);
    // activated fires only on a user's choice, so showState's setCurrentIndex never echoes back to
    // the owner as a pick.
    connect(widths, &QComboBox::activated, this,
            [this](int index) { callIfSet(onPickWidth, index); });
    row->addWidget(widths);
    fillButton = addButton(row, QStringLiteral("square.filled"), QStringLiteral("填充"),
                           [](CanvasToolbar& t) { callIfSet(t.onToggleFill); });
    row->addStretch();
    return row;
}

void CanvasToolbar::showState(const ToolbarState& state)
{
    undoButton->setEnabled(state.canUndo);
    redoButton->setEnabled(state.canRedo);
    for (const auto& [drawTool, button] : tools)
        button->setHighlighted(state.highlightedTool == drawTool);
    fillButton->setHighlighted(state.fill);
    widthPopup->setCurrentIndex(state.lineWidthIndex);
    bool inPalette = false;
    // Each swatch whose colour equals the state's colour becomes active; with duplicate palette
    // entries, several could light up at once.
    for (ColorSwatch* swatch : swatches) {
        const bool active = swatch->swatchColor() == state.color;
        swatch->setActive(active);
        inPalette = inPalette || active;
    }
    // A colour from outside the palette shows on the custom swatch, which marks it active.
    if (!inPalette)
        customSwatch->setSwatchColor(state.color);
    customSwatch->setActive(!inPalette);
}

void CanvasToolbar::setRecognizing(bool recognizing)
{
    // Only the enabled state changes; the text of the notice is shown by the canvas.
    recognizeButton->setEnabled(!recognizing);
}

void CanvasToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(199, 199, 199), 1));
    painter.setBrush(Qt::white);
    // The half-point inset keeps the 1-point outline inside the widget, so it is not clipped; the
    // corner radius is 9.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

void CanvasToolbar::mousePressEvent(QMouseEvent* event)
{
    // Accepted, not ignored, so the press stops at the toolbar and does not start a new selection
    // on the canvas underneath.
    event->accept();
}

void CanvasToolbar::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void CanvasToolbar::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

} // namespace lumaquill

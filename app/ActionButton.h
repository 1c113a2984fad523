#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QToolButton>

#include <functional>

namespace lumaquill {

// A 30 × 28 toolbar button showing one monochrome symbol icon, with its title as tooltip and
// accessible name, that runs its handler when clicked.
class ActionButton : public QToolButton {
    Q_OBJECT

public:
    ActionButton(const QString& symbol, const QString& title, std::function<void()> handler,
                 QWidget* parent = nullptr);

    // The active tool's button: a tinted background and the icon in the highlight colour.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted; }

    QString symbolName() const { return symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void runAction();
    QColor iconColor() const;
    QColor backgroundColor() const;
    const QPixmap& glyph(const QColor& color);

    std::function<void()> handler;
    QString symbol;
    bool highlighted = false;
    // The icon recoloured for its last state; the toolbar repaints often, states change rarely.
    QPixmap glyphCache;
    QColor glyphColor;
    double glyphRatio = 0;
};

} // namespace lumaquill

#include "app/AlertSize.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>

#include <algorithm>

namespace lumaquill {

namespace {

// QMessageBox breaks lines anywhere, paths included, once the box would be wider than the
// smaller of 1000 pixels and the screen less 480.
constexpr int messageBoxLimit = 1000;
constexpr int messageBoxScreenMargin = 480;
// The icon, the spacing beside it and the box's margins, all inside that limit.
constexpr int alertChrome = 140;

} // namespace

int widestAlertText(int screenWidth)
{
    return std::max(0,
                    std::min(messageBoxLimit, screenWidth - messageBoxScreenMargin) - alertChrome);
}

void fitAlertToText(QMessageBox& alert)
{
    auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label)
        return;
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : label->text().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QScreen* screen = alert.screen() ? alert.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // One pixel more: a line exactly as wide as its label may still be wrapped.
    label->setMinimumWidth(
        std::min(widest + 1, widestAlertText(screen->availableGeometry().width())));
}

} // namespace lumaquill

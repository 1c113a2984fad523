#include "app/AnnotationTextInput.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPalette>

namespace lumaquill {

AnnotationTextInput::AnnotationTextInput(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    // QLineEdit keeps its text 2 pixels off the left edge and 1 above the bottom; the mark
    // draws its text box right on the anchor, so without these margins the committed text
    // would move by that much.
    setTextMargins(-2, 0, 0, -1);
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::white);
    colors.setColor(QPalette::Window, Qt::white);
    setPalette(colors);
}

QString AnnotationTextInput::confirmedText()
{
    confirmComposition();
    return text();
}

void AnnotationTextInput::setTextColor(const QColor& color)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
}

void AnnotationTextInput::inputMethodEvent(QInputMethodEvent* event)
{
    composition = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

void AnnotationTextInput::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool isEscape = event->key() == Qt::Key_Escape;
    if (!isReturn && !isEscape) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (hasComposition()) {
        // The key belongs to the composition; the text stays open for more typing.
        if (isReturn)
            confirmComposition();
        else
            cancelComposition();
        return;
    }
    const auto& handler = isReturn ? onReturn : onEscape;
    if (handler) {
        const auto call = handler;
        call();
    }
}

void AnnotationTextInput::confirmComposition()
{
    if (!hasComposition())
        return;
    // A live input method commits through its own event; without one (or if it declines) the
    // pending text is committed here, so nothing typed is lost.
    if (hasFocus())
        QGuiApplication::inputMethod()->commit();
    if (!hasComposition())
        return;
    QInputMethodEvent commit;
    commit.setCommitString(composition);
    QCoreApplication::sendEvent(this, &commit);
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
}

void AnnotationTextInput::cancelComposition()
{
    if (!hasComposition())
        return;
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
    if (!hasComposition())
        return;
    QInputMethodEvent clear;
    QCoreApplication::sendEvent(this, &clear);
}

} // namespace lumaquill

#pragma once

#include <QColor>
#include <QLineEdit>
#include <QString>

#include <functional>

namespace lumaquill {

// The single-line field in which a text mark is typed in place. It keeps track of the input
// method's composition, so that Return and Escape first settle a composition and only
// otherwise commit or discard the text.
class AnnotationTextInput : public QLineEdit {
    Q_OBJECT

public:
    explicit AnnotationTextInput(QWidget* parent = nullptr);

    // Return or Escape pressed with no composition pending.
    std::function<void()> onReturn;
    std::function<void()> onEscape;

    bool hasComposition() const { return !composition.isEmpty(); }

    // The typed text, after confirming any composition still pending.
    QString confirmedText();

    void setTextColor(const QColor& color);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void confirmComposition();
    void cancelComposition();

    QString composition;
};

} // namespace lumaquill

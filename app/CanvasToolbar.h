#pragma once

#include "core/CaptureAction.h"
#include "core/CaptureEditor.h"
#include "core/DrawTool.h"
#include "core/Settings.h"

#include <QColor>
#include <QFrame>

#include <functional>
#include <map>
#include <vector>

class QComboBox;

namespace lumaquill {

class ActionButton;
class ColorSwatch;

// The panel beside the selection: a row of tools, undo and redo, the four endings and text
// recognition, and a row of colour swatches with the width pop-up. It shows the state it is given
// and reports what was clicked; what a click means is the editor's business.
class CanvasToolbar : public QFrame {
    Q_OBJECT

public:
    // The titles show the bindings in force now, at the start of the capture.
    CanvasToolbar(const Settings& settings, QWidget* parent);

    std::function<void(DrawTool)> onChoose;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    std::function<void(CaptureAction)> onFinish;
    std::function<void()> onCancel;
    std::function<void(QColor)> onPickColor;
    // An index into lineWidths.
    std::function<void(int)> onPickWidth;
    std::function<void()> onRecognizeText;
    std::function<void()> onToggleFill;
    // The custom colour swatch was clicked: the owner asks for a colour.
    std::function<void()> onPickCustomColor;

    // Undo and redo enabled as the history allows, the active tool highlighted.
    void showState(const ToolbarState& state);
    // While text is being recognised its button is disabled.
    void setRecognizing(bool recognizing);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A press between the buttons belongs to the panel; passed on, it would start a new
    // selection on the canvas underneath.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLayout* buildActionRow(const Settings& settings);
    QLayout* buildStyleRow();
    ActionButton* addButton(QLayout* row, const QString& symbol, const QString& title,
                            std::function<void(CanvasToolbar&)> action);

    std::map<DrawTool, ActionButton*> tools;
    ActionButton* undoButton = nullptr;
    ActionButton* redoButton = nullptr;
    ActionButton* recognizeButton = nullptr;
    ActionButton* fillButton = nullptr;
    std::vector<ColorSwatch*> swatches;
    ColorSwatch* customSwatch = nullptr;
    QComboBox* widthPopup = nullptr;
};

} // namespace lumaquill

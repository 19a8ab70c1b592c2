#pragma once

#include "toolkit/GutterTextEdit.h"

class QTimer;

// The script editor: shows line numbers, marks the line a run is executing, and reports
// each mouse-button release, after the editor has handled it, with the keyboard modifiers
// held at that moment.
class ScriptMemo : public GutterTextEdit {
    Q_OBJECT
public:
    explicit ScriptMemo(QWidget* parent = nullptr);

    // Marks line `line` (from 0) as the one being executed: a band across it and an arrow
    // beside its number; the view scrolls to keep it in sight. The mark is drawn at most
    // at screen rate, however fast the lines run; -1 removes it at once.
    void setExecutingLine(int line);
    int executingLine() const { return executingLine_; }

signals:
    void mouseUp(Qt::KeyboardModifiers modifiers);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showMark();
    void keepLineInSight(int line);
    int executingLine_ = -1;
    QTimer* markTimer_;
};

#pragma once

// The results log on the main window: a read-only line view that LogLine appends coloured
// lines to, and where a double-click on a response line reopens the status of that
// response in the status dialog.

#include "app/LogFile.h"
#include "app/ResultsLog.h"
#include "state/LogOutput.h"
#include "toolkit/LineView.h"

#include <functional>

class ResultsLogView : public LineView, public LogSink {
    Q_OBJECT
public:
    explicit ResultsLogView(QWidget* parent = nullptr);
    ~ResultsLogView() override;

    using LineView::appendLine;
    // Appends the text at the end in its colour as one log line, and an empty line for
    // each further line break the text ends with (an elapsed time, which ends in a line
    // break of its own, is followed by an empty line). A CR or LF inside the text is data
    // and shows as a mark. The lines show with the view's next batch.
    void appendLine(const QByteArray& line, LogColour colour) override;

    // Told of every log line as it is appended: its text without the line end, its colour,
    // and the line (from 0) it becomes in the log. One observer; an empty one removes it.
    using LineObserver = std::function<void(const QByteArray&, LogColour, int)>;
    void setLineObserver(LineObserver observer) { observer_ = std::move(observer); }

    // A mouse press in the log (a double-click's second press included), after the view
    // has handled it. `caret` is where the caret stood before the press. The second of two
    // left presses within 0.216 seconds on a response line sets StatusBytes from that line
    // and opens the status dialog; the caret then goes back to `caret`.
    void FPDataMouseDown(Qt::MouseButtons pressed, int caret);

    // Every line of the log with its colour and time of day, queued ones included.
    QList<LogFileLine> logLines();

    // Shows the time of day of every line before it, to the millisecond (Show Times).
    // Every line keeps its time either way, so turning it on shows the earlier lines' too.
    void setShowTimes(bool show);
    bool showTimes() const { return gutterShown(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    LogDoubleClick clicks_;
    LineObserver observer_;
};

#pragma once

// A plain-text view with an optional margin at its left that shows a short text beside
// each line: the script editor's line numbers, the results log's times of day. The
// margin repaints with the view (the same scrolls and updates), so it costs nothing more
// per appended line than the view itself.

#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <functional>

class GutterTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // The text beside one line; an empty text leaves that line's margin blank.
    using GutterLabel = std::function<QString(const QTextBlock&)>;

    explicit GutterTextEdit(QWidget* parent = nullptr);

    // Shows the margin with `label` beside each line; `sample` is the widest text it will
    // hold, which sets the margin's width. An empty `label` hides the margin.
    void setGutter(GutterLabel label, const QString& sample);
    // A new widest text (more lines, say): the margin widens or narrows to it.
    void setGutterSample(const QString& sample);
    bool gutterShown() const { return static_cast<bool>(label_); }
    // The margin's current width in pixels (0 when hidden).
    int gutterWidth() const;
    // Repaints the margin (after what the labels show has changed).
    void updateGutter();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Gutter;
    friend class Gutter;
    void paintGutter(QPaintEvent* event);
    void placeGutter();

    Gutter* gutter_;
    GutterLabel label_;
    QString sample_;
};

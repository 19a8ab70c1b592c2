/*
 * Paints a short text beside each line, in a margin widget on the edit's left. The margin is a
 * child widget whose size hint and painting defer to the edit. placeGutter reserves the margin's
 * width as a viewport margin and lays it over the contents rect. The edit's updateRequest signal
 * scrolls or repaints the margin along with the text.
 */
#include "toolkit/GutterTextEdit.h"

#include <QPainter>
#include <QTextBlock>

class GutterTextEdit::Gutter : public QWidget {
public:
    explicit Gutter(GutterTextEdit* edit) : QWidget(edit), edit_(edit) {}
    QSize sizeHint() const override { return QSize(edit_->gutterWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { edit_->paintGutter(event); }

private:
    GutterTextEdit* edit_;
};

GutterTextEdit::GutterTextEdit(QWidget* parent)
    : QPlainTextEdit(parent), gutter_(new Gutter(this)) {
    gutter_->hide();
    // When the text scrolled, the margin scrolls by the same dy; otherwise only the horizontal
    // strip the text repainted is repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (!label_) {
            return;
        }
        if (dy != 0) {
            gutter_->scroll(0, dy);
        } else {
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
        }
    });
}

void GutterTextEdit::setGutter(GutterLabel label, const QString& sample) {
    label_ = std::move(label);
    sample_ = sample;
    gutter_->setVisible(static_cast<bool>(label_));
    placeGutter();
}

void GutterTextEdit::setGutterSample(const QString& sample) {
    if (sample == sample_) {
        return;
    }
    sample_ = sample;
    placeGutter();
}

int GutterTextEdit::gutterWidth() const {
    if (!label_) {
        return 0;
    }
    // The sample's advance plus two average characters: paintGutter keeps one free at the right,
    // and the rest of the slack falls to the left.
    return fontMetrics().horizontalAdvance(sample_) + 2 * fontMetrics().averageCharWidth();
}

void GutterTextEdit::updateGutter() {
    gutter_->update();
}

void GutterTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void GutterTextEdit::placeGutter() {
    const int width = gutterWidth();
    // A zero width when hidden gives the whole area back to the text.
    setViewportMargins(width, 0, 0, 0);
    const QRect area = contentsRect();
    gutter_->setGeometry(QRect(area.left(), area.top(), width, area.height()));
    gutter_->update();
}

void GutterTextEdit::paintGutter(QPaintEvent* event) {
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    if (!label_) {
        return;
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int right = gutter_->width() - fontMetrics().averageCharWidth();
    QTextBlock block = firstVisibleBlock();
    // Block geometry is in document coordinates; the content offset turns it into the viewport's,
    // which the margin shares vertically.
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
        // Blocks above the repainted rectangle are stepped over, but their height still advances
        // top.
        if (block.isVisible() && top + height >= event->rect().top()) {
            const QString text = label_(block);
            if (!text.isEmpty()) {
                painter.drawText(QRectF(0, top, right, fontMetrics().height()),
                                 Qt::AlignRight | Qt::AlignVCenter, text);
            }
        }
        top += height;
        block = block.next();
    }
}

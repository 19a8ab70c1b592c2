#include "readers/DumpVerifyPanel.h"

#include "readers/ImageCompare.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/LineView.h"
#include "toolkit/Toolkit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

using toolkit::tk;

namespace {

constexpr int BytesPerViewLine = 16;

QString Joined(const QList<QByteArray>& lines, const char* separator) {
    QByteArray text;
    for (const QByteArray& line : lines) {
        text += (text.isEmpty() ? "" : separator) + line;
    }
    return QString::fromLatin1(text);
}

}  // namespace

DumpVerifyPanel::DumpVerifyPanel(LineView* view, QWidget* parent) : QWidget(parent), view_(view) {
    DigestLabel = new QLabel(this);
    DigestLabel->setObjectName(QStringLiteral("DigestLabel"));
    DigestLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CompareBt = new QPushButton(QStringLiteral("Compare..."), this);
    CompareBt->setObjectName(QStringLiteral("CompareBt"));
    CompareBt->setAutoDefault(false);
    ResultLabel = new QLabel(this);
    ResultLabel->setObjectName(QStringLiteral("ResultLabel"));
    ResultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(DigestLabel, 1);
    row->addWidget(CompareBt, 0, Qt::AlignTop);
    // The lines keep their height however small the window is made: the view gives way.
    for (QLabel* label : {DigestLabel, ResultLabel}) {
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->addLayout(row);
    layout->addWidget(ResultLabel);
    connect(CompareBt, &QPushButton::clicked, this, &DumpVerifyPanel::CompareBtClick);
    clear();
}

void DumpVerifyPanel::clear() {
    image_.clear();
    end_ = DumpEnd::AllBlocks;
    DigestLabel->clear();
    ResultLabel->clear();
    CompareBt->setEnabled(false);
}

void DumpVerifyPanel::showImage(const QByteArray& image, DumpEnd end) {
    image_ = image;
    end_ = end;
    // Length and CRC-32 on one line, the SHA-256 on the next.
    const QList<QByteArray> lines = ImageDigestLines(DigestImage(image_), end_);
    DigestLabel->setText(QString::fromLatin1(lines[0] + "    " + lines[2] + '\n' + lines[1]));
    ResultLabel->clear();
    CompareBt->setEnabled(true);
}

void DumpVerifyPanel::CompareBtClick() {
    const QString path = toolkit::ChooseFileToOpen(
        toolkit::FileKind::MemoryImage,
        QStringLiteral("Memory images (*.bin *.rom);;All files (*)"), QString());
    if (path.isEmpty()) {
        return;
    }
    QByteArray reference;
    QString error;
    if (!ReadReferenceImage(path, &reference, &error)) {
        toolkit::ShowError(error);
        return;
    }
    const ImageComparison comparison = CompareImages(image_, reference);
    ResultLabel->setText(Joined(ComparisonLines(comparison, end_), "\n"));
    ResultLabel->setStyleSheet(comparison.equal() ? QString() : QStringLiteral("color: #c00000"));
    if (comparison.firstDifference >= 0) {
        goToAddress(comparison.firstDifference);
    }
}

void DumpVerifyPanel::goToAddress(qint64 address) {
    view_->flush();
    const int line =
        static_cast<int>(qMin<qint64>(address / BytesPerViewLine, view_->lineCount() - 1));
    if (line < 0) {
        return;
    }
    QTextCursor cursor(view_->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view_->setTextCursor(cursor);
    view_->centerCursor();
}

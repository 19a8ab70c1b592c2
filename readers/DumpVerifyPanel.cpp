#include "readers/DumpVerifyPanel.h"

#include "readers/ImageCompare.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/LineView.h"
#include "toolkit/Toolkit.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

using toolkit::tk;

namespace {

constexpr int BytesPerViewLine = 16;
// Where byte k of a line stands in the view's text ("01230  5A 5B ..."): its two digits.
constexpr int FirstByteColumn = 7;
constexpr int ByteColumns = 3;

QByteArray HexAddress(qint64 address) {
    return QByteArray::number(address, 16).toUpper().rightJustified(5, '0');
}

// The two bytes at the first difference: "At 01234: image 5A, reference 5B", "none" for
// the side that ends before it.
QByteArray FirstDifferenceLine(const QByteArray& image, const QByteArray& reference,
                               qint64 address) {
    auto byteAt = [address](const QByteArray& bytes) {
        return address < bytes.size()
                   ? QByteArray::number(quint8(bytes[address]), 16).toUpper().rightJustified(2, '0')
                   : QByteArray("none");
    };
    return "At " + HexAddress(address) + ": image " + byteAt(image) + ", reference " +
           byteAt(reference);
}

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
    DigestLabel->setAccessibleName(QStringLiteral("Image digests"));
    DigestLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CompareBt = new QPushButton(QStringLiteral("Co&mpare..."), this);
    CompareBt->setObjectName(QStringLiteral("CompareBt"));
    CompareBt->setAutoDefault(false);
    ResultLabel = new QLabel(this);
    ResultLabel->setObjectName(QStringLiteral("ResultLabel"));
    ResultLabel->setAccessibleName(QStringLiteral("Comparison with the reference"));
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
    // The reference named first, then the comparison and the first difference's bytes.
    QList<QByteArray> lines = ComparisonLines(comparison, end_);
    if (comparison.firstDifference >= 0) {
        lines.insert(1, FirstDifferenceLine(image_, reference, comparison.firstDifference));
    }
    ResultLabel->setText(QStringLiteral("Compared with %1\n").arg(QFileInfo(path).fileName()) +
                         Joined(lines, "\n"));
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
    // The byte's two digits are selected; an address past the image's end (a reference
    // that is longer) leaves the cursor at the end of the last line.
    const QTextBlock block = view_->document()->findBlockByNumber(line);
    QTextCursor cursor(block);
    const int column = FirstByteColumn + ByteColumns * int(address % BytesPerViewLine);
    if (address < image_.size() && column + 2 <= block.length() - 1) {
        cursor.setPosition(block.position() + column);
        cursor.setPosition(block.position() + column + 2, QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::EndOfBlock);
    }
    view_->setTextCursor(cursor);
    view_->centerCursor();
}

#pragma once

// Under a memory dump's hexadecimal view: the image's length, SHA-256 and CRC-32 once a
// read has ended, and "Compare..." with a reference image file. A difference is told as
// the count of differing bytes, the first differing addresses and a difference in
// length, and the view goes to the first difference. A partial image says so.

#include "readers/CodeRead.h"

#include <QByteArray>
#include <QWidget>

class LineView;
class QLabel;
class QPushButton;

class DumpVerifyPanel : public QWidget {
    Q_OBJECT
public:
    // `view` is the dump's hexadecimal view: line k shows the 16 bytes at address 16 k.
    DumpVerifyPanel(LineView* view, QWidget* parent = nullptr);

    QLabel* DigestLabel;
    QPushButton* CompareBt;
    QLabel* ResultLabel;

    // A read that ended with `end` gave `image` (partial unless it read every block).
    void showImage(const QByteArray& image, DumpEnd end);
    // No image: the window was shown afresh.
    void clear();
    // Asks for a reference image and compares.
    void CompareBtClick();

private:
    void goToAddress(qint64 address);

    LineView* view_;
    QByteArray image_;
    DumpEnd end_ = DumpEnd::AllBlocks;
};

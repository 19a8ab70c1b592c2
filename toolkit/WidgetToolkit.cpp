#include "toolkit/WidgetToolkit.h"

#include "toolkit/LineView.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace toolkit {

void WidgetToolkit::sleepMs(int ms) {
    // The sleep handles no events, so the flushed lines are painted before it.
    LineView::FlushAll(LineView::PaintNow);
    SystemToolkit::sleepMs(ms);
}

void WidgetToolkit::waitMs(int ms) {
    LineView::FlushAll();
    SystemToolkit::waitMs(ms);
}

Answer WidgetToolkit::messageBox(const QString& text, const QString& title, Buttons buttons) {
    LineView::FlushAll();
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    if (buttons == Buttons::YesNo) {
        standard = QMessageBox::Yes | QMessageBox::No;
    } else if (buttons == Buttons::SaveDiscardCancel) {
        standard = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, standard, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Texts from scripts and printers are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (buttons == Buttons::SaveDiscardCancel) {
        // Enter saves and Escape keeps the changes where they are: nothing is lost by a
        // key pressed in haste.
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        // Each answer has its key (Alt+S, Alt+D, Alt+C); the texts stay the same.
        box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
        box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    }
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::Save:
            return Answer::Save;
        case QMessageBox::Discard:
            return Answer::Discard;
        case QMessageBox::Cancel:
            return Answer::Cancel;
        default:
            break;
    }
    if (buttons == Buttons::Ok) {
        return Answer::Ok;
    }
    return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
}

namespace {

QString RunFileDialog(QFileDialog::AcceptMode mode, const QString& directory, const QString& filter,
                      const QString& defaultSuffix, const QString& title = QString()) {
    LineView::FlushAll();
    QFileDialog dialog(QApplication::activeWindow(), title, QString(), filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // The caller asks before overwriting, with its own words.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(defaultSuffix);
    // `directory` is a folder, or a proposed file in one.
    const QFileInfo start(directory);
    if (directory.isEmpty() || start.isDir()) {
        dialog.setDirectory(directory);
    } else {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace

QString WidgetToolkit::openFileName(const QString& directory, const QString& filter,
                                    const QString& defaultSuffix) {
    return RunFileDialog(QFileDialog::AcceptOpen, directory, filter, defaultSuffix);
}

QString WidgetToolkit::saveFileName(const QString& directory, const QString& filter,
                                    const QString& defaultSuffix) {
    return RunFileDialog(QFileDialog::AcceptSave, directory, filter, defaultSuffix);
}

QString WidgetToolkit::saveFileNameTitled(const QString& title, const QString& directory,
                                          const QString& filter, const QString& defaultSuffix) {
    return RunFileDialog(QFileDialog::AcceptSave, directory, filter, defaultSuffix, title);
}

}  // namespace toolkit

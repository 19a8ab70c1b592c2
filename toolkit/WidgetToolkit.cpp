#include "toolkit/WidgetToolkit.h"

#include "toolkit/LineView.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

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
    QMessageBox box(QMessageBox::NoIcon, title, text,
                    buttons == Buttons::Ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No),
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Texts from scripts and printers are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    const int result = box.exec();
    if (buttons == Buttons::Ok) {
        return Answer::Ok;
    }
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

namespace {

QString RunFileDialog(QFileDialog::AcceptMode mode, const QString& directory, const QString& filter,
                      const QString& defaultSuffix) {
    LineView::FlushAll();
    QFileDialog dialog(QApplication::activeWindow(), QString(), directory, filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // The caller asks before overwriting, with its own words.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(defaultSuffix);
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

}  // namespace toolkit

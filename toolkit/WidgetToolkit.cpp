#include "toolkit/WidgetToolkit.h"

#include <QApplication>
#include <QMessageBox>

namespace toolkit {

Answer WidgetToolkit::messageBox(const QString& text, const QString& title, Buttons buttons) {
    QMessageBox box(QMessageBox::NoIcon, title, text,
                    buttons == Buttons::Ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No),
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    const int result = box.exec();
    if (buttons == Buttons::Ok) {
        return Answer::Ok;
    }
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

}  // namespace toolkit

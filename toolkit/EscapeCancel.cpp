#include "toolkit/EscapeCancel.h"

#include <QAbstractButton>
#include <QDialog>
#include <QShortcut>

void BindEscapeToCancel(QWidget* window, QAbstractButton* cancel, std::function<bool()> active) {
    // A window-wide short-cut comes before the dialog's own handling of the key, which is
    // what Escape falls back to when Cancel has nothing to stop.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window, cancel, active] {
        if (cancel->isEnabled() && cancel->isVisible() && (!active || active())) {
            cancel->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
            dialog->reject();
        }
    });
}

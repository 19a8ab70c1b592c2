#pragma once

// The one place where the logic meets the desktop: message boxes, pending events,
// plain sleeps and the two clocks. The application installs the Qt-backed toolkit;
// tests install a scripted one that answers message boxes from a queue and moves
// its clocks forward on demand.

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace toolkit {

// SaveDiscardCancel: the question an editor asks before it drops unsaved changes.
enum class Buttons { Ok, YesNo, SaveDiscardCancel };
enum class Answer { Ok, Yes, No, Save, Discard, Cancel };

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // A modal message box without an icon.
    virtual Answer messageBox(const QString& text, const QString& title, Buttons buttons) = 0;
    // File dialogs: the chosen path, or an empty string when the operator cancels.
    // `directory` is the folder the dialog opens in, or a file in it whose name is filled
    // in. `filter` is in Qt's form ("FP commands (*.inp);;All files (*)"); `defaultSuffix`
    // is added to a name typed without one. Windows go through FileDialogs.h, which picks
    // the folder.
    virtual QString openFileName(const QString& directory, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    virtual QString saveFileName(const QString& directory, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    // A save dialog under its own window title.
    virtual QString saveFileNameTitled(const QString& title, const QString& directory,
                                       const QString& filter, const QString& defaultSuffix) {
        (void)title;
        return saveFileName(directory, filter, defaultSuffix);
    }
    // Lets the window system handle what is pending, once.
    virtual void processEvents() = 0;
    // A plain sleep: nothing else runs meanwhile.
    virtual void sleepMs(int ms) = 0;
    // Waits `ms` milliseconds while the window system keeps handling events.
    virtual void waitMs(int ms) = 0;
    // Local date and time, for texts and the printer clock.
    virtual QDateTime wallClock() = 0;
    // A monotonic clock in nanoseconds, for every duration and timeout.
    virtual std::int64_t monotonicNs() = 0;
};

// The installed toolkit. Installing does not take ownership; nullptr restores the
// default (the Qt toolkit when a GUI application exists, otherwise a console one).
Toolkit& tk();
void install(Toolkit* toolkit);

// The answer of a message box that nobody answers: OK, No, or `unsaved` to the question
// about unsaved changes.
Answer UnansweredBox(Buttons buttons, Answer unsaved = Answer::Cancel);

// Convenience wrappers for the common message boxes.
void ShowError(const QString& text);  // title "Error", OK
bool AskError(const QString& text);   // title "Error", Yes/No; true for Yes

}  // namespace toolkit

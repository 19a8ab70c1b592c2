#pragma once

// The journal window against the simulated printer over a pseudo-terminal, as the journal
// window's test programs use it: a printer, a link and a shown window for each test, a
// folder for files, and the helpers that type, click and read what the window shows.

#include "journal/Journal.h"
#include "support/SimLink.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

// Runs `action` once, from the event loop, as soon as the printer has received `count`
// requests: the middle of a read, seen from the window.
class AtRequest : public QObject {
public:
    AtRequest(fpsim::Simulator& sim, int count, std::function<void()> action);

private:
    fpsim::Simulator& sim_;
    int count_;
    std::function<void()> action_;
    QTimer timer_;
};

// A test class derives from this beside QObject, and calls setUp() from its init() and
// tearDown() from its cleanup().
class JournalWindowFixture {
protected:
    // Starts the printer, opens its port at 115200 and shows the window.
    void setUp();
    void tearDown();

    QString file(const QString& name) const { return dir_->filePath(name); }
    void type(const QString& text) { form_->InputBox->setText(text); }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QStringList viewLines() const;
    QString status() const { return form_->StatusPn->text(); }
    // The journal's lines as the window shows them, from `first` to `end` (not included).
    QStringList journalLines(int first, int end) const;
    void setJournal(const fpsim::JournalOptions& options) { sim_->setJournal(options); }

    std::unique_ptr<SimLink> link_;
    fpsim::Simulator* sim_ = nullptr;
    toolkit::ScriptedToolkit* tk_ = nullptr;
    std::unique_ptr<TJournalForm> form_;
    std::unique_ptr<QTemporaryDir> dir_;
};

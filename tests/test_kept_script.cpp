// Keeping a script's numbers in its file: one line replaced with every other byte kept,
// the durable rewrite and its failures (a full file system, no rights), the lock that
// refuses a second keeper, and the keeper that writes numbers ahead of their use.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "script/KeptScript.h"
#include "script/NumberKeeper.h"
#include "script/ScriptFiles.h"
#include "state/AppState.h"
#include "support/ScriptedToolkit.h"
#include "support/TestFiles.h"

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A small tmpfs mounted at a folder of its own, when this process may mount one.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const QString& path, const char* size) : path_(path) {
        QDir().mkpath(path);
        const QByteArray options = QByteArray("size=") + size;
        mounted_ = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                           options.constData()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) {
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }

private:
    QString path_;
    bool mounted_ = false;
};

// Fills the file system holding `folder` to its last byte.
void Fill(const QString& folder) {
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly)) {
        return;
    }
    const QByteArray block(1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    const QByteArray byte(1, 'x');
    while (filler.write(byte) == 1 && filler.flush()) {
    }
}

}  // namespace

class TestKeptScript : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString file(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // The lines are those the editor and the runner read; replacing one changes nothing
    // else, whatever ends the lines.
    void replacingALineKeepsEveryOtherByte_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("CR LF") << QByteArray("@desc\r\n+1;45,a 0009\r\n:L\r\n") << 1
                               << QByteArray("+1;45,a 0010")
                               << QByteArray("@desc\r\n+1;45,a 0010\r\n:L\r\n");
        QTest::newRow("LF, no end at the end")
            << QByteArray("a\n+1;45,7\nb") << 2 << QByteArray("c") << QByteArray("a\n+1;45,7\nc");
        QTest::newRow("lone CR and mixed")
            << QByteArray("a\r+1;45,1\r\n\nz\n") << 1 << QByteArray("+1;45,2")
            << QByteArray("a\r+1;45,2\r\n\nz\n");
        QTest::newRow("Windows-1251 text and a TAB note")
            << QByteArray(
                   "@\xcf\xf0\xe8\xed\xf2\xe5\xf0\r\n+1;45,\xc5\xc8\xca 01\t\xe1\xe5\xeb\r\n")
            << 1 << QByteArray("+1;45,\xc5\xc8\xca 02\t\xe1\xe5\xeb")
            << QByteArray(
                   "@\xcf\xf0\xe8\xed\xf2\xe5\xf0\r\n+1;45,\xc5\xc8\xca 02\t\xe1\xe5\xeb\r\n");
        QTest::newRow("longer line shifts the rest")
            << QByteArray("+1;45,9\r\nx\r\ny") << 0 << QByteArray("+1;45,10")
            << QByteArray("+1;45,10\r\nx\r\ny");
    }

    void replacingALineKeepsEveryOtherByte() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        script::ScriptFileText t(bytes);
        QCOMPARE(t.lines(), script::SplitScriptLines(bytes));
        t.replaceLine(line, text);
        QCOMPARE(t.bytes(), expected);
        QCOMPARE(t.lines(), script::SplitScriptLines(expected));
        // A further line still lands in its place.
        t.replaceLine(t.lineCount() - 1, t.line(t.lineCount() - 1));
        QCOMPARE(t.bytes(), expected);
    }

    // A rewrite keeps the file's permission bits, replaces the file a link names (the link
    // stays), and a second keeper of the same file is refused, before and after rewrites.
    void keptFileIsLockedAndRewrittenInPlace() {
        const QString path = file(QStringLiteral("locked.inp"));
        QVERIFY(WriteAll(path, "@d\r\n+1;45,0001\n"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        const QString link = file(QStringLiteral("link.inp"));
        QVERIFY(QFile::link(path, link));

        script::KeptScriptFile kept;
        QString error;
        QVERIFY2(kept.open(link, 1 << 20, &error), qPrintable(error));
        QCOMPARE(kept.text().lines(), (QList<QByteArray>{"@d", "+1;45,0001"}));
        for (int n = 2; n <= 3; ++n) {
            QVERIFY2(kept.writeLine(1, "+1;45,000" + QByteArray::number(n), &error),
                     qPrintable(error));
            script::KeptScriptFile second;
            QVERIFY(!second.open(path, 1 << 20, &error));
            QVERIFY2(error.contains(QStringLiteral("in use")), qPrintable(error));
        }
        QCOMPARE(ReadAll(path), QByteArray("@d\r\n+1;45,0003\n"));
        QVERIFY(QFileInfo(link).isSymLink());
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        // No temporary file is left beside it.
        QCOMPARE(
            QDir(dir_.path()).entryList({QStringLiteral(".locked*")}, QDir::Hidden | QDir::Files),
            QStringList());

        kept.close();
        script::KeptScriptFile after;
        QVERIFY2(after.open(path, 1 << 20, &error), qPrintable(error));
    }

    // What cannot be kept is refused with the reason, and the file stays as it was.
    void unkeepableFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("missing.inp")
                                 << QStringLiteral("No such file or directory");
        QTest::newRow("a folder") << QStringLiteral(".") << QStringLiteral("not a regular file");
    }

    void unkeepableFiles() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        script::KeptScriptFile kept;
        QString error;
        QVERIFY(!kept.open(file(name), 1 << 20, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!kept.isOpen());
    }

    // A full file system: the keeper's opening write fails with the reason, and so does a
    // rewrite once the space is gone; the file is never torn or emptied.
    void fullFileSystemIsAClearFailure() {
        SmallTmpfs fs(file(QStringLiteral("full")), "16k");
        if (!fs.mounted()) {
            QSKIP("cannot mount a tmpfs here");
        }
        const QString path = file(QStringLiteral("full/s.inp"));
        const QByteArray bytes = "+1;45,label 000001\r\n";
        QVERIFY(WriteAll(path, bytes));
        {
            // Room now, none later.
            script::KeptScriptFile kept;
            QString error;
            QVERIFY2(kept.open(path, 1 << 20, &error), qPrintable(error));
            Fill(file(QStringLiteral("full")));
            QVERIFY(!kept.writeLine(0, "+1;45,label 000002", &error));
            QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
            QCOMPARE(ReadAll(path), bytes);
            QCOMPARE(kept.text().bytes(), bytes);
        }
        script::KeptScriptFile kept;
        QString error;
        QVERIFY(!kept.open(path, 1 << 20, &error));
        QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
        QCOMPARE(ReadAll(path), bytes);
    }

    // Without the right to write the script's folder, keeping is refused at once. Checked
    // by a child process that drops root's privileges.
    void noRightsIsRefusedAtOpen() {
        if (::geteuid() != 0) {
            QSKIP("needs root to drop privileges to another user");
        }
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            QSKIP("no user nobody");
        }
        const QString folder = file(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/s.inp");
        QVERIFY(WriteAll(path, "+1;45,1\r\n"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                ::_exit(3);
            }
            script::KeptScriptFile kept;
            QString error;
            const bool opened = kept.open(path, 1 << 20, &error);
            ::_exit(!opened && error.contains(QStringLiteral("Permission denied")) ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(ReadAll(path), QByteArray("+1;45,1\r\n"));
    }

    // The keeper: the first use of a line waits for exactly its next number; a line used
    // again is written ahead; the end of the run leaves exactly the run's lines; a number
    // never sent (the printer's common error) is not kept.
    void keeperHoldsTheNextNumberBeforeEverySend() {
        toolkit::ScriptedToolkit toolkit(toolkit::ScriptedToolkit::Clock::Real);
        toolkit::install(&toolkit);
        const QString path = file(QStringLiteral("keeper.inp"));
        QVERIFY(WriteAll(path, "@d\n+1;45,a 0001\n+0+2;46,b 1,0010\n"));
        script::KeptScriptFile kept;
        QString error;
        QVERIFY2(kept.open(path, 1 << 20, &error), qPrintable(error));
        script::NumberKeeper keeper(kept);
        keeper.start();

        QVERIFY2(keeper.reserve(1, "+1;45,a 0001", &error), qPrintable(error));
        QCOMPARE(ReadAll(path), QByteArray("@d\n+1;45,a 0002\n+0+2;46,b 1,0010\n"));
        keeper.changed(1, "+1;45,a 0002");

        // Used again and again: always at least one ahead, at most MaxLead.
        QByteArray line = "+0+2;46,b 1,0010";
        for (int n = 0; n < 40; ++n) {
            QVERIFY2(keeper.reserve(2, line, &error), qPrintable(error));
            const QByteArray inFile = script::SplitScriptLines(ReadAll(path)).value(2);
            const int held = inFile.right(4).toInt();
            const int sent = line.right(4).toInt();
            QVERIFY2(held > sent && held <= sent + 2 * script::NumberKeeper::MaxLead,
                     inFile.constData());
            line = "+0+2;46,b 1," + QByteArray::number(sent + 2).rightJustified(4, '0');
            keeper.changed(2, line);
        }
        // The last one was refused by the printer: not applied, so not kept.
        QVERIFY(keeper.reserve(1, "+1;45,a 0002", &error));
        QVERIFY2(keeper.finish(&error), qPrintable(error));
        QCOMPARE(ReadAll(path), QByteArray("@d\n+1;45,a 0002\n+0+2;46,b 1,0090\n"));
        toolkit::install(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestKeptScript)
#include "test_kept_script.moc"

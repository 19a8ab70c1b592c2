// The small shared helpers: C-style number reading (checked against the C library
// itself), whole-line widening, positions against CR LF bytes of a view, hexadecimal
// pairs, the overwrite question, and the folders and names the file dialogs start from.

#include "support/FullDisk.h"
#include "support/ScriptedToolkit.h"
#include "toolkit/CNumber.h"
#include "toolkit/DurableFile.h"
#include "toolkit/FileBytes.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Hex.h"
#include "toolkit/LineSelection.h"
#include "toolkit/Overwrite.h"
#include "toolkit/Settings.h"
#include "toolkit/ViewBytes.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

using namespace toolkit;

// Runs under QTEST_GUILESS_MAIN. The message-box and file-dialog tests install a ScriptedToolkit,
// which answers from queues.
class TestToolkitPieces : public QObject {
    Q_OBJECT

private slots:
    void cNumberAgreesWithC_data();
    void cNumberAgreesWithC();
    void cNumberFields_data();
    void cNumberFields();
    void wholeLines_data();
    void wholeLines();
    void viewBytes_data();
    void viewBytes();
    void viewPositionsRoundTrip();
    void hexPairs_data();
    void hexPairs();
    void overwriteQuestion();
    void datedFileName_data();
    void datedFileName();
    void foldersRememberedPerKind();
    void durableFileOnAFullDisk_data();
    void durableFileOnAFullDisk();
};

void TestToolkitPieces::cNumberAgreesWithC_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("base");

    // Covers blanks, signs, hex and octal prefixes, invalid digits, the 32-bit and 64-bit overflow
    // edges and a byte above 0x7F. Each of the 30 texts is crossed with bases 0, 10, 16 and 8,
    // giving 120 rows. In base 0, "019" is octal and C stops after "01", ending at 2. In base 16,
    // "0x" reads just the "0", ending at 1.
    const QList<QByteArray> texts = {
        "",
        "   ",
        "0",
        "42",
        "  \t\n+17abc",
        "-5",
        "- 5",
        "+-5",
        "0x1A",
        "0X1a,",
        "0x",
        "0xg",
        "0x 1",
        "017",
        "019",
        "08",
        "-0x10",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "18446744073709551615",
        "18446744073709551616",
        "-18446744073709551615",
        "99999999999999999999999",
        "FFFFFFFFFFFFFFFF",
        "1FFFFFFFFFFFFFFFF",
        "1A2B3C40",
        "zz",
        "\xd0\x31",
    };
    for (const int base : {0, 10, 16, 8}) {
        for (const QByteArray& text : texts) {
            QTest::addRow("base %d \"%s\"", base, text.constData()) << text << base;
        }
    }
}

// strtoull and strtoll are the reference: value, where reading ends, and int saturation.
void TestToolkitPieces::cNumberAgreesWithC() {
    QFETCH(QByteArray, text);
    QFETCH(int, base);

    // Reads from offset 0 so that the result lines up with the C calls, which start at the
    // beginning of the buffer.
    const CNumber n = ReadCNumber(text, 0, base);
    char* endU = nullptr;
    errno = 0;
    const unsigned long long u = std::strtoull(text.constData(), &endU, base);
    char* endS = nullptr;
    const long long s = std::strtoll(text.constData(), &endS, base);
    const int end = n.found ? n.end : 0;  // C gives the start when nothing is read

    // strtoull and strtoll stop at the same place, and ReadCNumber's end must match both.
    QCOMPARE(end, static_cast<int>(endU - text.constData()));
    QCOMPARE(end, static_cast<int>(endS - text.constData()));
    // Must repeat strtoull exactly, including saturation at the 64-bit maximum on overflow and the
    // wrap of a negated magnitude.
    QCOMPARE(CNumberToUInt64(n), static_cast<quint64>(u));
    // The int result is strtoll's value clamped to int. "2147483648" gives INT_MAX and
    // "-2147483649" gives INT_MIN.
    QCOMPARE(CNumberToInt(n), static_cast<int>(std::clamp<long long>(s, INT_MIN, INT_MAX)));
    // found is true exactly when C consumed at least one character.
    QCOMPARE(n.found, endU != text.constData());
}

void TestToolkitPieces::cNumberFields_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("base");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("negative");
    QTest::addColumn<quint64>("magnitude");
    QTest::addColumn<int>("end");

    // Starting at index 1, "12" is read and reading stops at the comma, index 3.
    QTest::newRow("from inside") << QByteArray("*12,L") << 1 << 10 << true << false << quint64(12)
                                 << 3;
    // With nothing read, end stays at from (1). The C comparison above maps this case to 0 itself.
    QTest::newRow("nothing: end is from")
        << QByteArray("#abc") << 1 << 10 << false << false << quint64(0) << 1;
    // A start of 5 in a two-byte text is not clamped: end reports 5 unchanged.
    QTest::newRow("from past the end")
        << QByteArray("12") << 5 << 0 << false << false << quint64(0) << 5;
    // A start of -3 reads as 0, so "7" is read and end is 1.
    QTest::newRow("negative from counts as 0")
        << QByteArray("7") << -3 << 10 << true << false << quint64(7) << 1;
    // Twenty nines overflow 64 bits. The magnitude saturates at UINT64_MAX, yet every digit is
    // consumed: end is 21, the sign plus 20 digits.
    QTest::newRow("magnitude held") << QByteArray("-99999999999999999999") << 0 << 10 << true
                                    << true << quint64(UINT64_MAX) << 21;
    // The array holds three bytes, '1', NUL and '2'. Reading stops at the NUL, so end is 1 and the
    // magnitude is 1.
    QTest::newRow("digits after a NUL are not read") << QByteArray(
                                                            "1\0"
                                                            "2",
                                                            3)
                                                     << 0 << 10 << true << false << quint64(1) << 1;
    // Base 1 is neither 0 nor in 2..36, so nothing is read and end stays at from.
    QTest::newRow("base out of range")
        << QByteArray("12") << 0 << 1 << false << false << quint64(0) << 0;
}

void TestToolkitPieces::cNumberFields() {
    QFETCH(QByteArray, text);
    QFETCH(int, from);
    QFETCH(int, base);

    const CNumber n = ReadCNumber(text, from, base);
    QTEST(n.found, "found");
    QTEST(n.negative, "negative");
    QTEST(n.magnitude, "magnitude");
    QTEST(n.end, "end");
}

void TestToolkitPieces::wholeLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("newStart");
    QTest::addColumn<QString>("selected");

    // A0 B1 CR2 LF3 C4 D5 CR6 LF7 E8 F9
    const QString text = QStringLiteral("AB\r\nCD\r\nEF");
    // The C at index 4 widens to its whole line, index 4 through the LF at 7, length 4.
    QTest::newRow("C") << text << 4 << 1 << 4 << QStringLiteral("CD\r\n");
    // A selection ending on a CR is widened back to 0 and forward through that CR's LF.
    QTest::newRow("B and CR") << text << 1 << 2 << 0 << QStringLiteral("AB\r\n");
    QTest::newRow("E, last line") << text << 8 << 1 << 8 << QStringLiteral("EF");
    QTest::newRow("start 0") << text << 0 << 1 << 0 << QStringLiteral("AB\r\n");
    // Starting on the first line's CR walks back to that line's start at 0.
    QTest::newRow("start 2 walks back") << text << 2 << 1 << 0 << QStringLiteral("AB\r\n");
    // Covers D, CR and LF (indices 5 to 7). It already ends with an LF, so only the start moves
    // back, to 4.
    QTest::newRow("ends with LF already") << text << 5 << 3 << 4 << QStringLiteral("CD\r\n");
    // Ends on E at index 8, so it is widened to the end of the text, which has no final break.
    QTest::newRow("two lines") << text << 5 << 4 << 4 << QStringLiteral("CD\r\nEF");
    // In "\nAB" the start of 1 is taken as 0, so the leading LF is kept in the selection.
    QTest::newRow("start 1 counts as 0")
        << QStringLiteral("\nAB") << 1 << 1 << 0 << QStringLiteral("\nAB");
    // 8 + 10 runs past the 10 characters and is cut at the text end.
    QTest::newRow("past the end cut") << text << 8 << 10 << 8 << QStringLiteral("EF");
    // A zero length stays zero at the same start and is not widened.
    QTest::newRow("empty selection unchanged") << text << 5 << 0 << 5 << QString();
}

void TestToolkitPieces::wholeLines() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, newStart);
    QFETCH(QString, selected);

    const TextSelection selection = WidenToWholeLines(text, start, length);
    QCOMPARE(selection.start, newStart);
    QCOMPARE(text.mid(selection.start, selection.length), selected);
    // Checks the length on its own because mid would silently cut an overlong length.
    QCOMPARE(selection.length, selected.size());
}

void TestToolkitPieces::viewBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("startByte");
    QTest::addColumn<int>("endByte");

    // Each LF becomes CR LF in the bytes, so 8 characters make 10 bytes. An end of -1 means the
    // text end.
    const QString lf = QStringLiteral("AB\nCD\nEF");
    QTest::newRow("LF whole") << lf << 0 << -1 << QByteArray("AB\r\nCD\r\nEF") << 0 << 10;
    // Positions 3 to 6 map to bytes 4 to 8: the first break added one CR before them.
    QTest::newRow("LF second line with break") << lf << 3 << 6 << QByteArray("CD\r\n") << 4 << 8;
    QTest::newRow("LF break alone") << lf << 2 << 3 << QByteArray("\r\n") << 2 << 4;
    // The paragraph separator is also written as CR LF.
    QTest::newRow("paragraph separator")
        << QStringLiteral("AB\u2029CD") << 1 << 4 << QByteArray("B\r\nC") << 1 << 5;
    // A CR LF already in the text stays two bytes and is not expanded again.
    QTest::newRow("stored CR LF stays two")
        << QStringLiteral("AB\r\nCD") << 0 << -1 << QByteArray("AB\r\nCD") << 0 << 6;
    // A range cutting a stored pair takes only the half inside it.
    QTest::newRow("stored CR LF cut after CR")
        << QStringLiteral("AB\r\nCD") << 1 << 3 << QByteArray("B\r") << 1 << 3;
    QTest::newRow("stored CR LF cut before LF")
        << QStringLiteral("AB\r\nCD") << 3 << 5 << QByteArray("\nC") << 3 << 5;
    // A lone CR is written as a full CR LF.
    QTest::newRow("lone CR") << QStringLiteral("A\rB") << 0 << -1 << QByteArray("A\r\nB") << 0 << 4;
    QTest::newRow("Cyrillic one byte each")
        << QStringLiteral("\u0416\n\u044f") << 0 << -1 << QByteArray("\xc6\r\n\xff") << 0 << 4;
    // The smiley is two QChars and becomes a single '?'. Four positions therefore give three
    // bytes.
    QTest::newRow("surrogate pair one byte")
        << QStringLiteral("A\U0001F600B") << 0 << -1 << QByteArray("A?B") << 0 << 3;
    // Out-of-range positions are clamped to 0 and to the text end.
    QTest::newRow("range cut to the text")
        << lf << -4 << 99 << QByteArray("AB\r\nCD\r\nEF") << 0 << 10;
    QTest::newRow("empty text") << QString() << 0 << -1 << QByteArray() << 0 << 0;
}

void TestToolkitPieces::viewBytes() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QByteArray, bytes);
    QFETCH(int, startByte);
    QFETCH(int, endByte);

    QCOMPARE(ViewBytes(text, start, end), bytes);
    QCOMPARE(ViewPosToByte(text, start), startByte);
    // ViewPosToByte takes a concrete position, so an end of -1 is replaced by the text size here.
    QCOMPARE(ViewPosToByte(text, end < 0 ? int(text.size()) : end), endByte);
}

// Every position maps to a byte and back; a byte inside a break maps past the break.
void TestToolkitPieces::viewPositionsRoundTrip() {
    // The characters at positions 0 to 9 are A, B, LF, C, U+2029, CR, LF, D, CR and LF. That makes
    // 10 positions but 12 bytes, since each LF and the separator gain a CR.
    const QString text = QStringLiteral("AB\nC\u2029\r\nD\r\n");
    const QByteArray all = ViewBytes(text);
    QCOMPARE(all, QByteArray("AB\r\nC\r\n\r\nD\r\n"));
    // Includes pos == size, the position after the last character.
    for (int pos = 0; pos <= text.size(); ++pos) {
        const int byte = ViewPosToByte(text, pos);
        QCOMPARE(ViewByteToPos(text, byte), pos);
        QCOMPARE(ViewBytes(text, 0, pos), all.left(byte));
    }
    QCOMPARE(ViewByteToPos(text, 3), 3);  // the LF of the first break: after it
    QCOMPARE(ViewByteToPos(text, 2), 2);  // its CR: the break itself
    // A byte past the end maps to the text size, and a negative byte maps to 0.
    QCOMPARE(ViewByteToPos(text, all.size() + 5), int(text.size()));
    QCOMPARE(ViewByteToPos(text, -1), 0);
}

void TestToolkitPieces::hexPairs_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");

    // Both letter cases decode, and an embedded NUL is kept, so the expected value needs an
    // explicit length of 9.
    QTest::newRow("both cases") << QByteArray("48656c6C0D0A00ffFF") << true
                                << QByteArray("Hell\r\n\0\xff\xff", 9);
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("odd length") << QByteArray("123") << false << QByteArray();
    QTest::newRow("G") << QByteArray("0G") << false << QByteArray();
    QTest::newRow("blank") << QByteArray("1 23") << false << QByteArray();
    // A sign is refused, so a lenient number parser would not pass.
    QTest::newRow("sign") << QByteArray("+1") << false << QByteArray();
    QTest::newRow("NUL") << QByteArray("1\0", 2) << false << QByteArray();
    QTest::newRow("high byte") << QByteArray("\xc1\x31") << false << QByteArray();
}

void TestToolkitPieces::hexPairs() {
    QFETCH(QByteArray, hex);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);

    // Prefilled so a failed call is shown to leave the output untouched, not cleared or half
    // filled.
    QByteArray out("untouched");
    QCOMPARE(HexPairsToBytes(hex, out), ok);
    QCOMPARE(out, ok ? bytes : QByteArray("untouched"));
    if (ok) {
        // Encoding back always gives upper case, hence the toUpper comparison.
        QCOMPARE(BytesToHex(out), hex.toUpper());
    }
}

void TestToolkitPieces::overwriteQuestion() {
    ScriptedToolkit tk;
    install(&tk);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("new.bin"));
    const QString existing = dir.filePath(QStringLiteral("old.bin"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // A file that does not exist returns true without showing anything.
    QVERIFY(ConfirmOverwrite(missing));
    QVERIFY(tk.shown().empty());

    // Answers are queued before each call and used in order.
    tk.queueAnswer(Answer::Yes);
    QVERIFY(ConfirmOverwrite(existing));
    tk.queueAnswer(Answer::No);
    QVERIFY(!ConfirmOverwrite(existing, QStringLiteral("Save script")));
    tk.queueAnswer(Answer::No);
    QVERIFY(!ConfirmOverwrite(existing, QStringLiteral("Warning"),
                              QStringLiteral("File exists. Rewrite?")));

    // Only the three calls on the existing file asked. Without arguments the title is "Warning"
    // and the text is "File exists. Overwrite?"; every box offers Yes and No.
    QCOMPARE(tk.shown().size(), size_t(3));
    const QStringList titles = {tk.shown()[0].title, tk.shown()[1].title, tk.shown()[2].title};
    QCOMPARE(titles, (QStringList{"Warning", "Save script", "Warning"}));
    QCOMPARE(tk.shownTexts(), (QStringList{"File exists. Overwrite?", "File exists. Overwrite?",
                                           "File exists. Rewrite?"}));
    for (const ScriptedToolkit::Shown& shown : tk.shown()) {
        QCOMPARE(shown.buttons, Buttons::YesNo);
    }
}

void TestToolkitPieces::datedFileName_data() {
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("name");
    QTest::newRow("image") << "code-memory"
                           << "bin"
                           << "code-memory_2026-01-02_03-04-05.bin";
    QTest::newRow("no suffix") << "log"
                               << ""
                               << "log_2026-01-02_03-04-05";
}

void TestToolkitPieces::datedFileName() {
    QFETCH(QString, stem);
    QFETCH(QString, suffix);
    QFETCH(QString, name);
    // The 678 milliseconds do not appear in the name. An empty suffix adds no dot.
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5, 678));
    QCOMPARE(DatedFileName(stem, suffix, at), name);
}

// Each kind of file opens where the last file of that kind was chosen, while that folder
// exists; a save dialog gets the proposed name in that folder. A cancelled dialog
// remembers nothing.
void TestToolkitPieces::foldersRememberedPerKind() {
    ScriptedToolkit tk;
    install(&tk);
    OpenSettings()->clear();
    QTemporaryDir scripts, images;
    QVERIFY(scripts.isValid() && images.isValid());

    // With nothing remembered, every kind starts at ".".
    QCOMPARE(LastFolder(FileKind::Script), QStringLiteral("."));
    tk.queueFileName(scripts.filePath("a.inp"));
    QCOMPARE(ChooseFileToOpen(FileKind::Script, "f", "inp"), scripts.filePath("a.inp"));
    tk.queueFileName(images.filePath("x.bin"));
    // The dialog starts at the proposed name in the last MemoryImage folder, still "." here. The
    // chosen file then records its own folder for that kind.
    ChooseFileToSave(FileKind::MemoryImage, "f", "bin", "proposed.bin", "Title");
    QCOMPARE(tk.lastFileDirectory(), QStringLiteral("./proposed.bin"));
    QCOMPARE(tk.lastFileTitle(), QStringLiteral("Title"));

    QCOMPARE(LastFolder(FileKind::Script), scripts.path());
    QCOMPARE(LastFolder(FileKind::MemoryImage), images.path());
    // Choosing scripts and images leaves the Log folder unset.
    QCOMPARE(LastFolder(FileKind::Log), QStringLiteral("."));

    // No file name is queued, so the dialog is cancelled. It still started at b.inp inside the
    // scripts folder, and the folder stays as it was.
    ChooseFileToSave(FileKind::Script, "f", "inp", "b.inp");  // cancelled
    QCOMPARE(tk.lastFileDirectory(), scripts.filePath("b.inp"));
    QCOMPARE(LastFolder(FileKind::Script), scripts.path());
    // Also cancelled; an open dialog starts at the folder alone, with no file name.
    ChooseFileToOpen(FileKind::MemoryImage, "f", "bin");
    QCOMPARE(tk.lastFileDirectory(), images.path());

    // Remembered across a restart (a fresh settings object), forgotten when it is gone.
    const QString gone = images.path();
    // Once the folder is removed, LastFolder gives "." while the setting still holds the path, so
    // the folder is checked each time it is read.
    images.remove();
    QCOMPARE(LastFolder(FileKind::MemoryImage), QStringLiteral("."));
    QCOMPARE(OpenSettings()->value("Folders/MemoryImages").toString(), gone);
}

// A write that fails on a full file system is a failure with its reason, small writes that
// only a flush would reach the disk with included, and leaves under the name the earlier
// file or none, as asked; once there is room, the same file is written whole.
void TestToolkitPieces::durableFileOnAFullDisk_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("earlier");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("a few bytes, none before") << 10 << false << false << "no file was made";
    QTest::newRow("a few bytes, earlier kept") << 10 << true << false << "the earlier file is kept";
    QTest::newRow("a few bytes, earlier removed")
        << 10 << true << true << "the earlier file was removed";
    // Over three blocks, so the failure also has to be caught across several full-block writes.
    QTest::newRow("many blocks, earlier kept")
        << int(3 * DurableFile::BlockBytes + 5) << true << false << "the earlier file is kept";
}

void TestToolkitPieces::durableFileOnAFullDisk() {
    QFETCH(int, size);
    QFETCH(bool, earlier);
    QFETCH(bool, remove);
    QFETCH(QString, outcome);
    testsupport::FullDisk disk;
    REQUIRE_FULL_DISK(disk, 16);
    const QString path = disk.file(QStringLiteral("report.txt"));
    // The earlier file holds "earlier" and is closed when its scope ends, before the disk is
    // filled.
    if (earlier) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier");
    }
    // The disk is filled only after the earlier file exists, so only the new write meets the full
    // disk.
    QVERIFY(disk.fill());
    QByteArray bytes(size, 'b');
    {
        DurableFile file(path, remove ? DurableFile::OnFailure::RemovePrevious
                                      : DurableFile::OnFailure::KeepPrevious);
        QVERIFY(file.open());
        file.write(bytes);
        // The result of write is not checked; the failure must surface at commit, even for 10
        // buffered bytes.
        QVERIFY(!file.commit());
        QCOMPARE(file.reason(), QStringLiteral("No space left on device"));
        QCOMPARE(file.outcome(), outcome);
        // errorText joins the path, the system reason and the outcome into one message.
        QCOMPARE(
            file.errorText(),
            QStringLiteral("cannot write %1: No space left on device (%2)").arg(path, outcome));
    }
    // The name is left holding a file only when there was an earlier one and it was kept, and then
    // that file's bytes are unchanged.
    QCOMPARE(QFile::exists(path), earlier && !remove);
    if (earlier && !remove) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("earlier"));
    }
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(),
             1 + (earlier && !remove ? 1 : 0));  // no temporary file is left behind

    // With room again, the same path takes a whole new 100-byte file.
    disk.makeRoom();
    bytes = QByteArray(100, 'n');
    QString error;
    QVERIFY2(WriteWholeFile(path, bytes, &error), qPrintable(error));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), bytes);
}

QTEST_GUILESS_MAIN(TestToolkitPieces)
#include "test_toolkit_pieces.moc"

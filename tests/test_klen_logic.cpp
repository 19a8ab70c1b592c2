// The binary journal copy's logic on a scripted port with the test clock: the start
// address, the request and progress texts, the answers and how each ends the read.

#include "link/LinkState.h"
#include "readers/ReadKlen.h"
#include "support/LinkFixture.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Keeps every progress text the read hands to the view, so a test can count them (one per block
// written) and check the last.
struct RecordingView : KlenView {
    QList<QByteArray> texts;
    void setProgressText(const QByteArray& text) override { texts << text; }
};

// Drops the first four and last six bytes of a request frame, leaving its data text, such as
// "R,Q40,64".
QByteArray RequestData(const QByteArray& request) {
    return request.mid(4, request.size() - 10);
}

// The 64 bytes stored at `address`, each (address + k) * 3 cut to a byte: block 64 starts 0xC0,
// 0xC3. Since the bytes depend on the address, a block written twice, skipped or out of order
// changes the file.
QByteArray Block(std::uint64_t address) {
    QByteArray bytes;
    for (int k = 0; k < 64; ++k) {
        bytes += static_cast<char>((address + k) * 3);
    }
    return bytes;
}

// A journal of `blocks` blocks from address 0; `special` may replace the answer data of
// the block at a given index, or drop the answer (returns false).
ScriptedPort::Responder Journal(int blocks, int specialIndex = -1, QByteArray specialData = {},
                                bool specialAnswered = true) {
    // Reads the hex address between "R,Q" and the next comma: "R,Q140,64" gives 0x140 = 320, block
    // index 5.
    return [=](const QByteArray& request) {
        const QByteArray data = RequestData(request);
        const std::uint64_t address =
            data.mid(3, data.indexOf(',', 3) - 3).toULongLong(nullptr, 16);
        const int index = static_cast<int>(address / 64);
        // Blocks below `blocks` get "P," and 128 upper-case hex digits. With Journal(5), index 5
        // and on get "E", which ends the read.
        QByteArray answer = index < blocks ? "P," + Block(address).toHex().toUpper() : "E";
        if (index == specialIndex) {
            // An empty Answer sends nothing back, so the read sees the request go unanswered.
            if (!specialAnswered) {
                return Answer();
            }
            answer = specialData;
        }
        // One frame echoing the request's sequence and command, so the reader pairs it with its
        // request.
        return Answer{{1, ResponseFrame(RequestSeq(request), RequestCmd(request), answer)}};
    };
}

// What the output file must hold after `count` whole blocks read from address 0.
QByteArray Blocks(int count) {
    QByteArray bytes;
    for (int k = 0; k < count; ++k) {
        bytes += Block(64 * k);
    }
    return bytes;
}

}  // namespace

class KlenLogicTest : public QObject {
    Q_OBJECT

private slots:
    // The stop flag is global; without this reset a stop from one test would end the next read
    // before it starts.
    void init() { ReadKlenStopRequested = false; }

    void startAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qulonglong>("address");

        // Up to nine upper-case hex digits are accepted, and empty means 0. Lower case, blanks,
        // signs, a tenth character and non-Latin letters are refused.
        QTest::newRow("0") << "0" << true << 0ull;
        QTest::newRow("empty") << "" << true << 0ull;
        QTest::newRow("00000000F") << "00000000F" << true << 15ull;
        QTest::newRow("FFFFFFFFF") << "FFFFFFFFF" << true << 0xFFFFFFFFFull;
        QTest::newRow("1A2B3C40") << "1A2B3C40" << true << 0x1A2B3C40ull;
        QTest::newRow("lower case") << "1a" << false << 0ull;
        QTest::newRow("leading blank") << " 10" << false << 0ull;
        QTest::newRow("G") << "G" << false << 0ull;
        QTest::newRow("sign") << "+1" << false << 0ull;
        QTest::newRow("ten characters") << "0000000000" << false << 0ull;
        QTest::newRow("Cyrillic letter") << QString::fromUtf8("А1") << false << 0ull;
    }

    void startAddress() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qulonglong, address);

        // Preset to a value no row expects, so a valid row passes only if the parser wrote the
        // address.
        std::uint64_t parsed = 12345;
        QCOMPARE(ParseKlenStartAddress(text, &parsed), valid);
        if (valid) {
            QCOMPARE(qulonglong(parsed), address);
        }
    }

    void texts() {
        // The request writes the address in upper-case hex without padding. 0xFFFFFFFFF + 64 =
        // 0x100000003F still goes out in full, with ten digits.
        QCOMPARE(KlenRequestData(0), QByteArray("R,Q0,64"));
        QCOMPARE(KlenRequestData(0x1A2B3C40), QByteArray("R,Q1A2B3C40,64"));
        QCOMPARE(KlenRequestData(0xFFFFFFFFF + 64), QByteArray("R,Q100000003F,64"));
        // The progress address is padded to nine digits and widens when it needs a tenth. The
        // count follows, with a trailing blank.
        QCOMPARE(KlenProgressText(0x40, 64), QByteArray("Address: 000000040   Read: 64 "));
        QCOMPARE(KlenProgressText(0x100000003F, 128),
                 QByteArray("Address: 100000003F   Read: 128 "));
        // Beyond 2 GiB read, the count goes on (it is held in 64 bits).
        QCOMPARE(KlenProgressText(0x80000040, 0x80000040LL),
                 QByteArray("Address: 080000040   Read: 2147483712 "));
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("answer");

        // The 128 digits of Block(0). The rows below show that only the leading 'P' and the 128
        // digits after two characters are judged.
        const QByteArray digits = Block(0).toHex().toUpper();
        const int block = int(KlenAnswer::Block);
        const int malformed = int(KlenAnswer::Malformed);
        QTest::newRow("P, and 128 digits") << "P," + digits << block;
        QTest::newRow("second character not examined") << "PX" + digits << block;
        QTest::newRow("lower-case digits") << "P," + digits.toLower() << block;
        QTest::newRow("longer") << "P," + digits + "00" << block;
        QTest::newRow("127 digits") << "P," + digits.left(127) << malformed;
        QTest::newRow("P alone") << QByteArray("P") << malformed;
        QTest::newRow("not a digit")
            << "P," + digits.left(100) + "G" + digits.mid(101) << malformed;
        // Any answer not starting with upper-case 'P' ends the read, even an empty one.
        QTest::newRow("E") << QByteArray("E") << int(KlenAnswer::End);
        QTest::newRow("empty") << QByteArray() << int(KlenAnswer::End);
        QTest::newRow("lower-case p") << "p," + digits << int(KlenAnswer::End);
    }

    void answers() {
        QFETCH(QByteArray, text);
        QFETCH(int, answer);

        // The zero initializer leaves a terminator right after the text. The '0' fill beyond it
        // would turn the 127-digit row into a block if the parser read past that terminator. The
        // longest row, 132 bytes, fits.
        char response[256] = {};
        std::memcpy(response, text.constData(), text.size());
        // What follows the text must never be read as digits.
        std::memset(response + text.size() + 1, '0', sizeof response - text.size() - 1);
        std::uint8_t bytes[64];
        QCOMPARE(int(ParseKlenAnswer(response, bytes)), answer);
        if (answer == int(KlenAnswer::Block)) {
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes), 64), Block(0));
        }
    }

    // How a read ends, and what the file holds then: only whole blocks, in order.
    void readEnds_data() {
        // `blocks` whole blocks must be in the file, and `requests` counts every request sent,
        // including the one that ended the read.
        QTest::addColumn<int>("specialIndex");
        QTest::addColumn<QByteArray>("specialData");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("requests");

        // Five blocks, then a sixth request answered "E": six requests in all.
        QTest::newRow("end of journal")
            << -1 << QByteArray() << true << int(KlenEnd::EndOfJournal) << 5 << 6;
        QTest::newRow("first answer not P")
            << 0 << QByteArray("E") << true << int(KlenEnd::EndOfJournal) << 0 << 1;
        // Blocks 0 to 2 are written. Block 3 is requested twice, with no answer either time,
        // before the read ends: 3 + 2 = 5 requests.
        QTest::newRow("lost answer mid-read")
            << 3 << QByteArray() << false << int(KlenEnd::NoAnswer) << 3 << 5;
        // "P,00" has too few digits, so block 2 is not written and the file keeps blocks 0 and 1.
        QTest::newRow("short P answer mid-read")
            << 2 << QByteArray("P,00") << true << int(KlenEnd::Malformed) << 2 << 3;
    }

    void readEnds() {
        QFETCH(int, specialIndex);
        QFETCH(QByteArray, specialData);
        QFETCH(bool, answered);
        QFETCH(int, end);
        QFETCH(int, blocks);
        QFETCH(int, requests);

        LinkFixture f;
        f.port.setResponder(Journal(5, specialIndex, specialData, answered));
        QBuffer file;
        file.open(QIODevice::WriteOnly);
        RecordingView view;
        const KlenResult result = ReadKlenBlocks(0, file, view);
        QCOMPARE(int(result.end), end);
        QCOMPARE(file.data(), Blocks(blocks));
        QCOMPARE(result.bytesRead, 64 * blocks);
        QCOMPARE(f.port.requests().size(), requests);
        QCOMPARE(view.texts.size(), blocks);
        // After n blocks from 0 the last text shows the next address, 64 * n, which equals the
        // count read: for five blocks, 320 and 320.
        if (blocks > 0) {
            QCOMPARE(view.texts.last(), KlenProgressText(64 * blocks, 64 * blocks));
        }
        // Of these four ends, only a malformed answer leaves a message for the user.
        QCOMPARE(KlenEndMessage(result).isEmpty(), end != int(KlenEnd::Malformed));
    }

    void writeFails() {
        // Every write to /dev/full fails. Unbuffered makes the first block's write fail at once
        // rather than at close.
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) {
            QSKIP("no /dev/full");
        }
        LinkFixture f;
        f.port.setResponder(Journal(5));
        QFile full(QStringLiteral("/dev/full"));
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        RecordingView view;
        const KlenResult result = ReadKlenBlocks(0, full, view);
        QCOMPARE(result.end, KlenEnd::WriteFailed);
        // The read stops after the first block's request, when writing that block fails.
        QCOMPARE(f.port.requests().size(), 1);
        QVERIFY(KlenEndMessage(result).startsWith(QStringLiteral("Can't write output file")));
    }

    // Start: the address check, the save dialog, the overwrite question, the file.
    void start() {
        LinkFixture f;
        f.port.setResponder(Journal(2));
        RecordingView view;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.bin"));

        // The address is refused with a message before any request goes to the port.
        QVERIFY(!RunKlenStart(QStringLiteral("1a"), view));
        QCOMPARE(f.tk.shownTexts(), QStringList{QStringLiteral("Invalid start address")});
        QVERIFY(f.port.requests().isEmpty());

        // No file name is queued, so the save dialog counts as cancelled. The start still returns
        // true, and no file is made.
        QVERIFY(RunKlenStart(QStringLiteral("0"), view));  // the save dialog cancelled
        QVERIFY(!QFileInfo::exists(path));

        f.tk.queueFileName(path);
        // Start 0x40 is block 1, and Journal(2) ends at index 2, so the file holds that single
        // block.
        QVERIFY(RunKlenStart(QStringLiteral("40"), view));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), Block(64));
        saved.close();
        QCOMPARE(f.tk.lastFileFilter(),
                 QStringLiteral("Бинарни файлове (*.bin);;Всички файлове (*.*)"));
        QCOMPARE(f.tk.lastFileTitle(), QStringLiteral("Запомни КЛЕН във файл"));
        QCOMPARE(f.tk.lastFileSuffix(), QStringLiteral("BIN"));

        f.tk.clearShown();
        f.tk.queueFileName(path);
        // Refusing the overwrite returns false and leaves the 64 bytes from the read before.
        f.tk.queueAnswer(toolkit::Answer::No);
        QVERIFY(!RunKlenStart(QStringLiteral("0"), view));
        QCOMPARE(f.tk.shown().front().text, QStringLiteral("File exists. Overwrite?"));
        QCOMPARE(f.tk.shown().front().title, QStringLiteral("Warning"));
        QCOMPARE(QFileInfo(path).size(), 64);

        // Yes, and the first answer is not "P": the file is emptied.
        f.port.setResponder(Journal(0));
        f.tk.queueFileName(path);
        f.tk.queueAnswer(toolkit::Answer::Yes);
        QVERIFY(RunKlenStart(QStringLiteral("0"), view));
        QCOMPARE(QFileInfo(path).size(), 0);

        f.tk.clearShown();
        // The folder does not exist, so opening fails and the start returns false with its
        // message.
        f.tk.queueFileName(dir.filePath(QStringLiteral("no/such/folder.bin")));
        QVERIFY(!RunKlenStart(QStringLiteral("0"), view));
        QCOMPARE(f.tk.shownTexts(), QStringList{QStringLiteral("Can't open output file")});
    }
};

QTEST_GUILESS_MAIN(KlenLogicTest)
#include "test_klen_logic.moc"

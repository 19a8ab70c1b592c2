// The memory dump logic on a scripted port with the test clock: the line format, the
// answers a printer may give to a block request, the final 48-byte block, and saving.

#include "link/Exchange.h"
#include "link/LinkState.h"
#include "readers/CodeRead.h"
#include "state/AppState.h"
#include "support/FullDisk.h"
#include "support/LinkFixture.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

constexpr int kReadiness = 74;

// A window stand-in that records what the read asks of it.
struct RecordingView : DumpView {
    QList<QByteArray> lines;
    int statusShown = 0;
    int progress = -1;
    int clears = 0;
    bool read = true, cancel = false, save = false;
    std::function<void()> onStatus;

    void setButtons(bool r, bool c, bool s) override {
        read = r;
        cancel = c;
        save = s;
    }
    void clearView() override {
        lines.clear();
        ++clears;
    }
    void appendLine(const char* line) override { lines << QByteArray(line); }
    void setProgress(int value) override { progress = value; }
    void showStatus() override {
        ++statusShown;
        if (onStatus) {
            onStatus();
        }
    }
};

const QByteArray kOk(6, char(0x80));
// S1 bit 1, "Command not permitted".
const QByteArray kNotPermitted = QByteArray::fromHex("808280808080");
// The same with S4 bit 5, "Common fiscal error".
const QByteArray kNotPermittedFiscal = QByteArray::fromHex("80828080A080");

// The answer text of `count` bytes from `address` of a memory whose byte a is a mod 251.
QByteArray MemoryText(int address, int count) {
    QByteArray bytes;
    for (int a = address; a < address + count; ++a) {
        bytes += static_cast<char>(a % 251);
    }
    return bytes.toHex().toUpper();
}

int RequestAddress(const QByteArray& request) {
    const QByteArray data = request.mid(4, request.size() - 10);
    return data.left(data.indexOf(',')).toInt(nullptr, 16);
}
int RequestCount(const QByteArray& request) {
    const QByteArray data = request.mid(4, request.size() - 10);
    return data.mid(data.indexOf(',') + 1).toInt();
}
QByteArray RequestData(const QByteArray& request) {
    return request.mid(4, request.size() - 10);
}

// A printer whose memory answers MemoryText; `special` may replace the answer (data and
// status) of chosen requests, or drop it (an empty Answer).
using Special = std::function<bool(const QByteArray& request, Answer* answer)>;
ScriptedPort::Responder Printer(Special special = {}) {
    return [special](const QByteArray& request) {
        Answer answer;
        if (special && special(request, &answer)) {
            return answer;
        }
        QByteArray data;
        if (RequestCmd(request) != kReadiness) {
            data = MemoryText(RequestAddress(request), RequestCount(request));
        }
        return Answer{{1, ResponseFrame(RequestSeq(request), RequestCmd(request), data)}};
    };
}

Answer Reply(const QByteArray& request, const QByteArray& data, const QByteArray& status = kOk) {
    return Answer{{1, ResponseFrame(RequestSeq(request), RequestCmd(request), data, status)}};
}

QByteArray Stored() {
    return QByteArray(reinterpret_cast<const char*>(DumpBuffer), DumpLength);
}

QByteArray Expected(int count) {
    return QByteArray::fromHex(MemoryText(0, count));
}

}  // namespace

class DumpLogicTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        DumpLength = 0;
        DumpCancelRequested = false;
    }

    void formatDumpLine_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("hexText");
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("example") << 0x40 << QByteArray("48656C6C6F2C20776F726C640D0A0001")
                                 << QByteArray(
                                        "00040  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 0D 0A 00 "
                                        "01  Hello, world....");
        QTest::newRow("below 0x20, 0x20, 0x7F, 0xFF")
            << 0x2FFF0 << QByteArray("000A1F20217E7F80C0DFE0FF09100D1B")
            << QByteArray(
                   "2FFF0  00 0A 1F 20 21 7E 7F 80 C0 DF E0 FF 09 10 0D 1B  ... !~\x7F\x80"
                   "\xC0\xDF\xE0\xFF....");
        QTest::newRow("lower-case digits kept as sent")
            << 0x10000 << QByteArray("6162636465666768696a6b6c6d6e6f70")
            << QByteArray(
                   "10000  61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70  abcdefghijklmnop");
    }

    void formatDumpLine() {
        QFETCH(int, address);
        QFETCH(QByteArray, hexText);
        QFETCH(QByteArray, line);

        const QByteArray bytes = QByteArray::fromHex(hexText);
        char out[DumpLineLength + 8];
        std::memset(out, '#', sizeof out);
        FormatDumpLine(out, address, hexText.constData(),
                       reinterpret_cast<const std::uint8_t*>(bytes.constData()));
        QCOMPARE(QByteArray(out), line);
        QCOMPARE(int(qstrlen(out)), DumpLineLength);
        QCOMPARE(out[DumpLineLength + 1], '#');  // nothing written past the NUL
    }

    // The fiscal memory's ninth byte sets the block count, and with it the progress
    // divisor: the bar ends at 255 whatever the size.
    void fiscalSizeMark_data() {
        QTest::addColumn<char>("mark");
        QTest::addColumn<int>("blocks");

        QTest::newRow("5") << '5' << 1024;
        QTest::newRow("6") << '6' << 2048;
        QTest::newRow("7") << '7' << 4096;
        QTest::newRow("other") << 'x' << 4096;
    }

    void fiscalSizeMark() {
        QFETCH(char, mark);
        QFETCH(int, blocks);

        LinkFixture f;
        // Past the end the printer refuses, which must never be asked.
        f.port.setResponder(Printer([&](const QByteArray& request, Answer* answer) {
            if (RequestCmd(request) == 116 && RequestAddress(request) == 0) {
                QByteArray text = MemoryText(0, 64);
                text.replace(16, 2, QByteArray(1, mark).toHex().toUpper());
                *answer = Reply(request, text);
                return true;
            }
            if (RequestCmd(request) == 116 && RequestAddress(request) >= blocks * 64) {
                *answer = Reply(request, QByteArray(), kNotPermitted);
                return true;
            }
            return false;
        }));
        RecordingView view;
        QCOMPARE(ReadDump(FiscalMemoryDump, view), DumpEnd::AllBlocks);
        QCOMPARE(DumpLength, blocks * 64);
        QCOMPARE(f.port.requests().size(), 2 + blocks);
        QCOMPARE(RequestData(f.port.requests().at(2)), QByteArray("00000,64"));
        QCOMPARE(RequestData(f.port.requests().at(3)), QByteArray("00040,64"));
        QCOMPARE(view.progress, 255);
        QCOMPARE(view.lines.size(), blocks * 4);
        QCOMPARE(view.statusShown, 0);
        QVERIFY(view.read && !view.cancel && view.save);
    }

    // What a block answer may look like, and what the read keeps of it. The broken block
    // is the third (address 0x80); after a loop that ended early, the 48-byte request goes
    // to that same address.
    void blockAnswers_data() {
        QTest::addColumn<QByteArray>("blockData");  // answer to the third block
        QTest::addColumn<QByteArray>("blockStatus");
        QTest::addColumn<QByteArray>("finalData");  // answer to the 48-byte request
        QTest::addColumn<QByteArray>("finalStatus");
        QTest::addColumn<bool>("finalAnswered");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("statusShown");
        QTest::addColumn<int>("stored");

        const QByteArray block = MemoryText(0x80, 64);
        const QByteArray final48 = MemoryText(0x80, 48);
        const int all = 3072 * 64;
        const int shortEnd = int(DumpEnd::ShortAnswer);
        const int failedEnd = int(DumpEnd::BlockFailed);

        QTest::newRow("exactly 128 digits")
            << block << kOk << QByteArray() << kOk << true << int(DumpEnd::AllBlocks) << 0 << all;
        QTest::newRow("longer: the first 128 digits")
            << block + "FFFF" << kOk << QByteArray() << kOk << true << int(DumpEnd::AllBlocks) << 0
            << all;
        QTest::newRow("127 digits, then 48 bytes")
            << block.left(127) << kOk << final48 << kOk << true << shortEnd << 0 << 128 + 48;
        QTest::newRow("not hexadecimal, then 48 bytes")
            << block.left(60) + "G0" + block.mid(62) << kOk << final48 << kOk << true << shortEnd
            << 0 << 128 + 48;
        QTest::newRow("failed: status once, then 48 bytes")
            << QByteArray() << kNotPermitted << final48 << kOk << true << failedEnd << 1
            << 128 + 48;
        QTest::newRow("final failed without the fiscal error: taken")
            << QByteArray() << kNotPermitted << final48 << kNotPermitted << true << failedEnd << 1
            << 128 + 48;
        QTest::newRow("final failed with the fiscal error: not taken")
            << QByteArray() << kNotPermitted << final48 << kNotPermittedFiscal << true << failedEnd
            << 1 << 128;
        QTest::newRow("final answer lost: not taken")
            << block.left(100) << kOk << QByteArray() << kOk << false << shortEnd << 0 << 128;
        QTest::newRow("final answer short: not taken")
            << QByteArray() << kNotPermitted << final48.left(94) << kOk << true << failedEnd << 1
            << 128;
        QTest::newRow("final answer not hexadecimal: not taken")
            << QByteArray() << kNotPermitted << final48.left(94) + "xx" << kOk << true << failedEnd
            << 1 << 128;
    }

    void blockAnswers() {
        QFETCH(QByteArray, blockData);
        QFETCH(QByteArray, blockStatus);
        QFETCH(QByteArray, finalData);
        QFETCH(QByteArray, finalStatus);
        QFETCH(bool, finalAnswered);
        QFETCH(int, end);
        QFETCH(int, statusShown);
        QFETCH(int, stored);

        LinkFixture f;
        f.port.setResponder(Printer([&](const QByteArray& request, Answer* answer) {
            if (RequestCmd(request) != 121 || RequestAddress(request) != 0x80) {
                return false;
            }
            if (RequestCount(request) == 64) {
                *answer = Reply(request, blockData, blockStatus);
            } else {
                *answer = finalAnswered ? Reply(request, finalData, finalStatus) : Answer();
            }
            return true;
        }));
        RecordingView view;
        QCOMPARE(int(ReadDump(CodeMemoryDump, view)), end);
        QCOMPARE(view.statusShown, statusShown);
        QCOMPARE(DumpLength, stored);
        QCOMPARE(Stored(), Expected(stored));
        QCOMPARE(view.lines.size(), stored / 16);
        QVERIFY(view.read && !view.cancel && view.save);
        if (end != int(DumpEnd::AllBlocks)) {
            QCOMPARE(f.port.requests().size(), 2 + 3 + (finalAnswered ? 1 : 2));
            QCOMPARE(RequestData(f.port.requests().last()), QByteArray("00080,48"));
            QCOMPARE(view.lines.last().left(5), QByteArray(stored > 128 ? "000A0" : "00070"));
        }
    }

    // Cancel during the first block: that block is kept, nothing more is asked.
    void cancelDuringFirstBlock() {
        LinkFixture f;
        f.port.setResponder(Printer([](const QByteArray& request, Answer*) {
            if (RequestCmd(request) == 116) {
                DumpCancelRequested = true;
            }
            return false;
        }));
        RecordingView view;
        QCOMPARE(ReadDump(FiscalMemoryDump, view), DumpEnd::Cancelled);
        QCOMPARE(DumpLength, 64);
        QCOMPARE(f.port.requests().size(), 3);
        QCOMPARE(view.lines.size(), 4);
        QVERIFY(view.read && !view.cancel && view.save);
    }

    // Exchanges that send nothing (the main window's cancel flag stops every attempt)
    // leave the previous answer in ResponseData: no block is made of it.
    void noAttemptStoresNothing() {
        LinkFixture f;
        f.port.setResponder(Printer());
        ExecFpCommand(121, "0000,64");
        QCOMPARE(qstrlen(ResponseData), size_t(128));
        CancelRequested = true;
        RecordingView view;
        QCOMPARE(ReadDump(CodeMemoryDump, view), DumpEnd::ShortAnswer);
        QCOMPARE(f.port.requests().size(), 1);
        QCOMPARE(DumpLength, 0);
        QVERIFY(view.lines.isEmpty());
        CancelRequested = false;
    }

    // The code memory window takes Cancel during the readiness check: no block is read.
    // The fiscal memory window clears the flag after the check and reads on.
    void cancelDuringCheck() {
        LinkFixture f;
        f.port.setResponder(Printer([](const QByteArray& request, Answer*) {
            if (RequestCmd(request) == kReadiness) {
                DumpCancelRequested = true;
            }
            return false;
        }));
        RecordingView view;
        DumpLength = 1234;
        QCOMPARE(ReadDump(CodeMemoryDump, view), DumpEnd::Cancelled);
        QCOMPARE(DumpLength, 0);
        QCOMPARE(f.port.requests().size(), 2);
        QVERIFY(view.save);
    }

    // A failed readiness check changes nothing: the buffer keeps the last read, Read stays
    // disabled, nothing is shown.
    void checkFails() {
        LinkFixture f;
        int checks = 0;
        f.port.setResponder(Printer([&](const QByteArray& request, Answer* answer) {
            if (RequestCmd(request) == kReadiness && ++checks == 2) {
                *answer = Reply(request, QByteArray(), kNotPermitted);
                return true;
            }
            return false;
        }));
        DumpLength = 4096;
        DumpBuffer[0] = 0xA5;
        RecordingView view;
        QCOMPARE(ReadDump(FiscalMemoryDump, view), DumpEnd::CheckFailed);
        QCOMPARE(f.port.requests().size(), 2);
        QCOMPARE(DumpLength, 4096);
        QCOMPARE(DumpBuffer[0], std::uint8_t(0xA5));
        QVERIFY(!view.read && !view.cancel && !view.save);
        QVERIFY(f.tk.shownTexts().isEmpty());
    }

    void save() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fm.rom"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(262144, 'x'));
        }
        for (int k = 0; k < 65536; ++k) {
            DumpBuffer[k] = static_cast<std::uint8_t>(k * 13);
        }
        DumpLength = 65536;
        QCOMPARE(SaveDump(path), SaveResult::Saved);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), Stored());

        DumpLength = 0;
        QCOMPARE(SaveDump(path), SaveResult::Saved);
        QCOMPARE(QFileInfo(path).size(), 0);

        QString reason;
        QCOMPARE(SaveDump(dir.path(), &reason), SaveResult::OpenFailed);
        QVERIFY(!reason.isEmpty());
        // A device is never replaced by a file.
        DumpLength = 64;
        if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
            QCOMPARE(SaveDump(QStringLiteral("/dev/full"), &reason), SaveResult::OpenFailed);
            QCOMPARE(reason, QStringLiteral("it is not a regular file"));
            QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
        }
    }

    // On a full file system Save leaves no part of the image under the name: the earlier
    // file stays as it was, and the operator is told what failed.
    void saveOnAFullDisk() {
        testsupport::FullDisk disk;
        REQUIRE_FULL_DISK(disk, 16);
        const QString earlier = disk.file(QStringLiteral("earlier.bin"));
        const QString fresh = disk.file(QStringLiteral("fresh.bin"));
        {
            QFile old(earlier);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the earlier image");
        }
        QVERIFY(disk.fill());
        DumpLength = 196608;
        QString reason;
        QCOMPARE(SaveDump(earlier, &reason), SaveResult::WriteFailed);
        QCOMPARE(reason, QStringLiteral("No space left on device; the earlier file is kept"));
        QFile old(earlier);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the earlier image"));
        QCOMPARE(SaveDump(fresh, &reason), SaveResult::WriteFailed);
        QCOMPARE(reason, QStringLiteral("No space left on device; no file was made"));
        QVERIFY(!QFile::exists(fresh));

        toolkit::ScriptedToolkit tk;
        toolkit::install(&tk);
        tk.queueFileName(fresh);
        RunDumpSave(CodeMemoryDump);
        QCOMPARE(tk.shownTexts(),
                 QStringList{QStringLiteral("Can't write output file (No space left on device; "
                                            "no file was made). The dump is still there to be "
                                            "saved again.")});
        toolkit::install(nullptr);
    }

    // Save as the window runs it: the dialog, the question, and what the operator is told.
    void saveTold() {
        toolkit::ScriptedToolkit tk;
        toolkit::install(&tk);
        QTemporaryDir dir;
        DumpLength = 64;

        tk.queueFileName(dir.path());  // a folder: cannot be opened as a file
        tk.queueAnswer(toolkit::Answer::Yes);
        RunDumpSave(FiscalMemoryDump);
        QCOMPARE(tk.shownTexts(), (QStringList{QStringLiteral("File exists. Overwrite?"),
                                               QStringLiteral("Can't open output file")}));
        QCOMPARE(tk.shown().back().title, QStringLiteral("Error"));

        toolkit::install(nullptr);
    }
};

QTEST_GUILESS_MAIN(DumpLogicTest)
#include "test_dump_logic.moc"

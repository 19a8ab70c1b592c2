// The simulated printer's memories: what commands 121, 116 and 119 "R,Q" answer.

#include <QtTest>

#include "sim/Commands.h"
#include "sim/Memories.h"

using fpsim::PrinterState;
using fpsim::Reply;
using fpsim::StandardCommands;

namespace {

// Checks what the standard command table answers for reads of the code memory (121), the fiscal
// memory (116) and the raw journal (119 "R,Q"). Rows compare the data and status against byte
// patterns given by formulas, and blocksMakeTheImages rebuilds whole images block by block against
// the image functions. The remaining tests parse unreadable-area texts, place the parsed area in
// PrinterState and check which reads it refuses. Status turns the reply's status bytes into hex
// text so a row can give them as one string.
QByteArray Status(const Reply& reply) {
    QByteArray bytes;
    for (quint8 s : reply.status) {
        bytes += static_cast<char>(s);
    }
    return bytes.toHex();
}

}  // namespace

class TestSimMemories : public QObject {
    Q_OBJECT

private slots:
    void answers_data() {
        QTest::addColumn<int>("fiscalKiB");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("status");  // S0..S5 in hexadecimal, before bit 7

        // Each pair of hex digits is one status byte, so notPermitted sets 0x02 in S1 and syntax
        // sets 0x01 in S0.
        const QByteArray none = "000000000000";
        const QByteArray notPermitted = "000200000000";
        const QByteArray syntax = "010000000000";

        // Code memory: byte a = (a + a/256 + a/65536) mod 256.
        QTest::newRow("code, first bytes")
            << 128 << 121 << QByteArray("0000,4") << QByteArray("00010203") << none;
        // For a = 0x10203: 66051 + 258 + 1 = 66310, and 66310 mod 256 = 6, giving 06; the next
        // byte gives 07.
        QTest::newRow("code, five-digit address")
            << 128 << 121 << QByteArray("10203,2") << QByteArray("0607") << none;
        // Lower-case hex is accepted; 0x2FFFE gives 255 (FF) and 0x2FFFF wraps to 00.
        QTest::newRow("code, lower-case address")
            << 128 << 121 << QByteArray("2fffe,2") << QByteArray("FF00") << none;
        // The code memory ends at 0x30000, so a block that runs past the end is cut to the two
        // bytes left.
        QTest::newRow("code, runs past the end")
            << 128 << 121 << QByteArray("2FFFE,48") << QByteArray("FF00") << none;
        // A read that starts at the end is refused with S1 bit 1 and no data.
        QTest::newRow("code, at the end")
            << 128 << 121 << QByteArray("30000,64") << QByteArray() << notPermitted;
        QTest::newRow("code, no count")
            << 128 << 121 << QByteArray("0000") << QByteArray() << syntax;
        QTest::newRow("code, count 0")
            << 128 << 121 << QByteArray("0000,0") << QByteArray() << syntax;
        QTest::newRow("code, count 107 does not fit")
            << 128 << 121 << QByteArray("0000,107") << QByteArray() << syntax;
        QTest::newRow("code, not hexadecimal")
            << 128 << 121 << QByteArray("00G0,64") << QByteArray() << syntax;

        // Fiscal memory: a 16-byte header whose byte 8 gives the size, then
        // (255 - a - a/256 - a/65536) mod 256.
        QTest::newRow("fiscal 64 KiB header")
            << 64 << 116 << QByteArray("00000,16")
            << QByteArray("FPSIM-FM5-064KiB").toHex().toUpper() << none;
        QTest::newRow("fiscal 128 KiB size mark")
            << 128 << 116 << QByteArray("00008,1") << QByteArray("36") << none;
        QTest::newRow("fiscal 256 KiB size mark")
            << 256 << 116 << QByteArray("00008,1") << QByteArray("37") << none;
        // For a = 0x10 the bytes are 255 - 16 = 239 (EF), then EE and ED.
        QTest::newRow("fiscal, after the header")
            << 128 << 116 << QByteArray("00010,3") << QByteArray("EFEEED") << none;
        QTest::newRow("fiscal 64 KiB, at the end")
            << 64 << 116 << QByteArray("10000,64") << QByteArray() << notPermitted;
        // For a = 0x3FFFF the bytes are 255 - 262143 - 1023 - 3, which is 254 mod 256, giving FE.
        QTest::newRow("fiscal 256 KiB, last byte")
            << 256 << 116 << QByteArray("3FFFF,64") << QByteArray("FE") << none;

        // Raw journal (64 KiB): "P," then byte a = (7a + a/256) mod 256.
        QTest::newRow("journal, first block")
            << 128 << 119 << QByteArray("R,Q0,3") << QByteArray("P,00070E") << none;
        // At a = 0xFFFF the byte is 7·65535 + 255 = 459000, which is 248 mod 256 (F8); the next
        // address lies past the end and reads FF.
        QTest::newRow("journal, past the end reads FF")
            << 128 << 119 << QByteArray("R,QFFFF,2") << QByteArray("P,F8FF") << none;
        // A read that starts at or past the end answers "E" with no status, not a refusal.
        QTest::newRow("journal, at the end")
            << 128 << 119 << QByteArray("R,Q10000,64") << QByteArray("E") << none;
        // An address of more than eight hex digits still answers "E".
        QTest::newRow("journal, far address")
            << 128 << 119 << QByteArray("R,Q100000003F,64") << QByteArray("E") << none;
        QTest::newRow("journal, bad count")
            << 128 << 119 << QByteArray("R,Q0,106") << QByteArray() << syntax;
        // For a = 64, 448 mod 256 = 192, giving C0.
        QTest::newRow("raw journal request beside the text journal's")
            << 128 << 119 << QByteArray("R,Q40,1") << QByteArray("P,C0") << none;
    }

    void answers() {
        QFETCH(int, fiscalKiB);
        QFETCH(int, cmd);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, status);

        // A fresh state per row keeps rows apart; the fiscal size is set before the command runs.
        PrinterState state;
        state.memories.fiscalKiB = fiscalKiB;
        const Reply reply = StandardCommands().run(state, cmd, data);
        QCOMPARE(reply.data, answer);
        QCOMPARE(Status(reply), status);
    }

    // A whole memory read block by block, as the tool reads it, gives the documented image.
    void blocksMakeTheImages() {
        PrinterState state;
        state.memories.fiscalKiB = 64;
        const fpsim::CommandTable table = StandardCommands();
        QByteArray code;
        for (int a = 0; a < fpsim::kCodeMemorySize; a += 64) {
            // Addresses go upper-case hex, each block asks for 64 bytes, and the hex reply is
            // turned back into bytes.
            code += QByteArray::fromHex(
                table.run(state, 121, QByteArray::number(a, 16).toUpper() + ",64").data);
        }
        QCOMPARE(code, fpsim::CodeMemoryImage());
        // 196608 bytes is the code memory's 0x30000.
        QCOMPARE(code.size(), 196608);

        QByteArray journal;
        // Only the first 4096 bytes of the 64 KiB journal are read back.
        for (int a = 0; a < 4096; a += 64) {
            const Reply reply =
                table.run(state, 119, "R,Q" + QByteArray::number(a, 16).toUpper() + ",64");
            QVERIFY(reply.data.startsWith("P,"));
            // The "P," prefix is cut before the hex is decoded.
            journal += QByteArray::fromHex(reply.data.mid(2));
        }
        QCOMPARE(journal, fpsim::JournalImage(0, 4096));
        QCOMPARE(fpsim::FiscalMemoryImage(64).size(), 65536);
        QCOMPARE(fpsim::FiscalMemoryImage(64).left(16), QByteArray("FPSIM-FM5-064KiB"));
    }

    void unreadableAreas_data() {
        QTest::addColumn<QString>("area");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("status");

        // The area runs from 0x1000 to 0x1040 in the fiscal memory.
        QTest::newRow("fiscal block inside")
            << "fiscal:1000-1040" << 116 << QByteArray("01000,64") << QByteArray("000200000000");
        QTest::newRow("fiscal block overlapping the end of the area")
            << "fiscal:1000-1040" << 116 << QByteArray("01020,64") << QByteArray("000200000000");
        // A block that starts at the area's end reads normally, so the end is not part of the
        // area.
        QTest::newRow("fiscal block after the area")
            << "fiscal:1000-1040" << 116 << QByteArray("01040,64") << QByteArray("000000000000");
        QTest::newRow("with the common fiscal error")
            << "fiscal:1000-1040:fiscal-error" << 116 << QByteArray("01000,48")
            << QByteArray("000200002000");
        // A code area leaves fiscal reads untouched even at the same addresses.
        QTest::newRow("code area leaves the fiscal memory")
            << "code:0-40" << 116 << QByteArray("00000,64") << QByteArray("000000000000");
        QTest::newRow("code area")
            << "code:0-40" << 121 << QByteArray("0000,64") << QByteArray("000200000000");
    }

    void unreadableAreas() {
        QFETCH(QString, area);
        QFETCH(int, cmd);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, status);

        fpsim::Memory memory;
        fpsim::UnreadableArea parsed;
        // Parsing gives both the memory the area belongs to and the area itself.
        QVERIFY(fpsim::ParseUnreadableArea(area, &memory, &parsed));
        PrinterState state;
        (memory == fpsim::Memory::Code ? state.memories.unreadableCode
                                       : state.memories.unreadableFiscal) = parsed;
        const Reply reply = StandardCommands().run(state, cmd, data);
        QCOMPARE(Status(reply), status);
        // Data comes back exactly when no status byte is set.
        QCOMPARE(reply.data.isEmpty(), status != "000000000000");
    }

    void badAreaTexts() {
        fpsim::Memory memory;
        fpsim::UnreadableArea area;
        // End before start, an unknown memory name, a missing end and an unknown suffix are each
        // refused.
        for (const char* text : {"fiscal:1040-1000", "flash:0-40", "fiscal:0-", "code:0-40:x"}) {
            QVERIFY2(!fpsim::ParseUnreadableArea(QString::fromLatin1(text), &memory, &area), text);
        }
    }
};

QTEST_GUILESS_MAIN(TestSimMemories)
#include "test_sim_memories.moc"

// The SHA-1 routine: the standard's vectors, the padding boundaries, the way a message is
// cut into pieces, the result codes and sticky errors, and random inputs against Qt's own
// SHA-1 as an oracle.

#include "journal/Sha1.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// How Digest feeds the message to Sha1Update: Whole in one call, Blocks64 in pieces of at most 64
// bytes, Bytes one byte per call, Random in pieces of 1 to 199 bytes drawn from the caller's
// generator.
enum class Pieces { Whole, Blocks64, Bytes, Random };

// Returns the digest as 40 upper-case hex digits, or a short text naming the call that failed,
// which can never equal a hex digest and so fails any comparison.
QByteArray Digest(const QByteArray& message, Pieces pieces, QRandomGenerator* random = nullptr) {
    Sha1Context context;
    Sha1Init(&context);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.constData());
    const int size = message.size();
    int at = 0;
    while (at < size) {
        int step = size - at;
        if (pieces == Pieces::Blocks64) {
            step = qMin(step, 64);
        } else if (pieces == Pieces::Bytes) {
            step = 1;
        } else if (pieces == Pieces::Random) {
            // bounded(1, 200) excludes 200; random must not be null in this mode.
            step = qMin(step, random->bounded(1, 200));
        }
        // An empty message skips the loop, so Sha1Final alone must give the empty-message digest.
        if (Sha1Update(&context, bytes + at, step) != Sha1Success) {
            return "update failed";
        }
        at += step;
    }
    std::uint8_t digest[Sha1DigestSize];
    if (Sha1Final(&context, digest) != Sha1Success) {
        return "final failed";
    }
    return QByteArray(reinterpret_cast<const char*>(digest), Sha1DigestSize).toHex().toUpper();
}

// Qt's SHA-1, hex-encoded the same way as Digest, so the two strings compare directly.
QByteArray Oracle(const QByteArray& message) {
    return QCryptographicHash::hash(message, QCryptographicHash::Sha1).toHex().toUpper();
}

}  // namespace

class TestSha1 : public QObject {
    Q_OBJECT

private slots:
    void standardVectors_data();
    void standardVectors();
    void paddingBoundaries_data();
    void paddingBoundaries();
    void randomInputsMatchOracle();
    void resultCodes();
    void inputAfterFinalIsSticky();
    void bitCountOverflowIsSticky();
};

void TestSha1::standardVectors_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("A9993E364706816ABA3E25717850C26C9CD0D89D");
    QTest::newRow("448 bits") << QByteArray(
                                     "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                              << QByteArray("84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                 << QByteArray("34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
    QTest::newRow("0123... x80")
        << QByteArray("0123456701234567012345670123456701234567012345670123456701234567")
               .repeated(10)
        << QByteArray("DEA356A2CDDD90C7A7ECEDC5EBB563934F460452");
}

void TestSha1::standardVectors() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    QCOMPARE(Digest(message, Pieces::Whole), digest);
    QCOMPARE(Digest(message, Pieces::Blocks64), digest);
    // Only the million-byte row is not fed one byte at a time.
    if (message.size() < 1000) {
        QCOMPARE(Digest(message, Pieces::Bytes), digest);
    }
}

void TestSha1::paddingBoundaries_data() {
    QTest::addColumn<int>("length");
    // 55 bytes pad within one block; 56 to 63 need a second block for the length.
    for (int length : {0, 1, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 119, 120, 127, 128, 129}) {
        QTest::newRow(qPrintable(QString::number(length))) << length;
    }
}

void TestSha1::paddingBoundaries() {
    QFETCH(int, length);
    QByteArray message(length, '\0');
    for (int i = 0; i < length; ++i) {
        // 37 is odd, so no byte value repeats within 256 positions; every message here is at most
        // 129 bytes.
        message[i] = static_cast<char>(i * 37 + 11);
    }
    const QByteArray expected = Oracle(message);
    QCOMPARE(Digest(message, Pieces::Whole), expected);
    QCOMPARE(Digest(message, Pieces::Blocks64), expected);
    QCOMPARE(Digest(message, Pieces::Bytes), expected);
}

void TestSha1::randomInputsMatchOracle() {
    // A fixed seed gives every run the same messages and the same piece sizes, since one generator
    // drives both.
    QRandomGenerator random(20261212);
    for (int round = 0; round < 300; ++round) {
        // Message lengths from 0 to 4999 bytes.
        QByteArray message(random.bounded(0, 5000), '\0');
        for (char& byte : message) {
            byte = static_cast<char>(random.bounded(256));
        }
        QCOMPARE(Digest(message, Pieces::Random, &random), Oracle(message));
    }
}

void TestSha1::resultCodes() {
    Sha1Context context;
    std::uint8_t digest[Sha1DigestSize];
    const std::uint8_t byte = 'a';
    // Each null pointer is refused with Sha1Null.
    QCOMPARE(Sha1Init(nullptr), Sha1Null);
    QCOMPARE(Sha1Init(&context), Sha1Success);
    // A length of 0 is accepted before any pointer is looked at.
    QCOMPARE(Sha1Update(nullptr, nullptr, 0), Sha1Success);
    QCOMPARE(Sha1Update(nullptr, &byte, 1), Sha1Null);
    QCOMPARE(Sha1Update(&context, nullptr, 1), Sha1Null);
    QCOMPARE(Sha1Final(nullptr, digest), Sha1Null);
    QCOMPARE(Sha1Final(&context, nullptr), Sha1Null);
    // None of the refused calls touched the message.
    QCOMPARE(Sha1Update(&context, &byte, 1), Sha1Success);
    QCOMPARE(Sha1Final(&context, digest), Sha1Success);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(digest), Sha1DigestSize).toHex().toUpper(),
             Oracle("a"));
    // A second Sha1Final gives the same digest again.
    std::uint8_t again[Sha1DigestSize] = {};
    QCOMPARE(Sha1Final(&context, again), Sha1Success);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(again), Sha1DigestSize),
             QByteArray(reinterpret_cast<char*>(digest), Sha1DigestSize));
}

void TestSha1::inputAfterFinalIsSticky() {
    Sha1Context context;
    std::uint8_t digest[Sha1DigestSize];
    const std::uint8_t byte = 'x';
    Sha1Init(&context);
    QCOMPARE(Sha1Final(&context, digest), Sha1Success);
    // Once finalised, every further Update is refused with Sha1StateError, again on the second
    // try.
    QCOMPARE(Sha1Update(&context, &byte, 1), Sha1StateError);
    QCOMPARE(Sha1Update(&context, &byte, 1), Sha1StateError);
    std::uint8_t untouched[Sha1DigestSize];
    // Filled with 0x5A so the comparison below shows that the refused Final wrote nothing.
    std::memset(untouched, 0x5A, sizeof untouched);
    QCOMPARE(Sha1Final(&context, untouched), Sha1StateError);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(untouched), Sha1DigestSize),
             QByteArray(Sha1DigestSize, 0x5A));
    // A new Sha1Init ends the error state.
    QCOMPARE(Sha1Init(&context), Sha1Success);
    QCOMPARE(Sha1Update(&context, &byte, 1), Sha1Success);
    QCOMPARE(Sha1Final(&context, digest), Sha1Success);
}

void TestSha1::bitCountOverflowIsSticky() {
    Sha1Context context;
    Sha1Init(&context);
    // Two bytes short of 2^64 bits: the second byte wraps the count.
    context.BitCountLow = 0xFFFFFFF0u;
    // Each byte adds 8 bits: the first takes the low word to 0xFFFFFFF8, the second wraps it and
    // carries out of the full high word.
    context.BitCountHigh = 0xFFFFFFFFu;
    const std::uint8_t bytes[3] = {1, 2, 3};
    // The call still returns Sha1Success; the overflow shows only in Corrupted and in the calls
    // after it.
    QCOMPARE(Sha1Update(&context, bytes, 3), Sha1Success);
    QCOMPARE(context.Corrupted, Sha1Null);
    QCOMPARE(context.BlockIndex, 2);  // the third byte was not taken
    // From here Update and Final are refused, and Final leaves the digest buffer untouched.
    QCOMPARE(Sha1Update(&context, bytes, 1), Sha1Null);
    std::uint8_t digest[Sha1DigestSize];
    std::memset(digest, 0x5A, sizeof digest);
    QCOMPARE(Sha1Final(&context, digest), Sha1Null);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(digest), Sha1DigestSize),
             QByteArray(Sha1DigestSize, 0x5A));
}

// Runs the tests without creating a QCoreApplication.
QTEST_APPLESS_MAIN(TestSha1)
#include "test_sha1.moc"

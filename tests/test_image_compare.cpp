// A memory image's digests and its comparison with a reference image.

#include "readers/ImageCompare.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fills each byte with (a + a/256 + a/65536) & 0xFF, so every 256-byte block starts one value
// higher than the block before it, and two higher at a 64 KiB boundary. For example, byte 0 holds
// 0 and byte 256 holds 1, so no two neighbouring blocks hold the same bytes and a block read from
// the wrong place shows up as a difference.
QByteArray Pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int a = 0; a < size; ++a) {
        bytes[a] = char((a + a / 256 + a / 65536) & 0xFF);
    }
    return bytes;
}

// Takes the bytes by value, so the caller's array is left unchanged. Each listed address is XORed
// with the nonzero 0x5A, so every listed byte changes. Every address must lie inside the array.
QByteArray Flipped(QByteArray bytes, const QList<int>& addresses) {
    for (const int a : addresses) {
        bytes[a] = char(bytes[a] ^ 0x5A);
    }
    return bytes;
}

}  // namespace

class ImageCompareTest : public QObject {
    Q_OBJECT

private slots:
    void digests_data();
    void digests();
    void compare_data();
    void compare();
    void reports();
    void referenceFiles();
};

// The expected SHA-256 is lower-case hex and the CRC-32 is printed by Crc32Text as eight
// upper-case hex digits. An empty image gives a CRC of 00000000.
void ImageCompareTest::digests_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("sha256");
    QTest::addColumn<QByteArray>("crc32");
    QTest::newRow("empty")
        << QByteArray()
        << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
        << QByteArray("00000000");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray(
                                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
                         << QByteArray("352441C2");
    QTest::newRow("check string")
        << QByteArray("123456789")
        << QByteArray("15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225")
        << QByteArray("CBF43926");
}

void ImageCompareTest::digests() {
    QFETCH(QByteArray, image);
    const ImageDigests digests = DigestImage(image);
    // The digest records the image's length as well as its hashes.
    QCOMPARE(digests.length, image.size());
    QTEST(digests.sha256, "sha256");
    QTEST(Crc32Text(digests.crc32), "crc32");
}

void ImageCompareTest::compare_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<qint64>("differing");
    QTest::addColumn<QList<qint64>>("first");
    QTest::addColumn<qint64>("firstDifference");
    QTest::addColumn<bool>("equal");
    // 196608 bytes is three 64 KiB pages. Most rows flip bytes in this image and use the unflipped
    // one as the reference.
    const QByteArray code = Pattern(196608);
    // When nothing differs, firstDifference is -1.
    QTest::newRow("equal") << code << code << qint64(0) << QList<qint64>{} << qint64(-1) << true;
    QTest::newRow("empty both") << QByteArray() << QByteArray() << qint64(0) << QList<qint64>{}
                                << qint64(-1) << true;
    // Differences at and around the edges of the stretches compared a word at a time.
    QTest::newRow("edges") << Flipped(code, {0, 7, 8, 196607}) << code << qint64(4)
                           << QList<qint64>{0, 7, 8, 196607} << qint64(0) << false;
    // An odd length of 13 checks that the last byte is compared even though it does not fill a
    // whole word.
    QTest::newRow("odd length, last byte") << Flipped(Pattern(13), {12}) << Pattern(13) << qint64(1)
                                           << QList<qint64>{12} << qint64(12) << false;
    QList<int> many;
    for (int a = 0x1000; a < 0x1000 + 20; ++a) {
        many << a;
    }
    // differingBytes counts all 20 flipped bytes, but firstDifferences keeps only the first eight
    // addresses.
    QTest::newRow("first eight of twenty")
        << Flipped(code, many) << code << qint64(20)
        << QList<qint64>{0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007}
        << qint64(0x1000) << false;
    // A shorter image with matching bytes has no differing bytes but is still not equal. Its
    // firstDifference is 65536, where the image ends.
    QTest::newRow("partial image, same bytes")
        << code.left(65536) << code << qint64(0) << QList<qint64>{} << qint64(65536) << false;
    // The extra "XY" past the reference's end is not counted in differingBytes, but it makes the
    // images unequal. Only the flipped byte at 0x2FFF0 is counted.
    QTest::newRow("longer image, one byte differs")
        << Flipped(code, {0x2FFF0}) + "XY" << code << qint64(1) << QList<qint64>{0x2FFF0}
        << qint64(0x2FFF0) << false;
}

void ImageCompareTest::compare() {
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, reference);
    const ImageComparison result = CompareImages(image, reference);
    QTEST(result.differingBytes, "differing");
    QTEST(result.firstDifferences, "first");
    QTEST(result.firstDifference, "firstDifference");
    QTEST(result.equal(), "equal");
    // The comparison reports both lengths as given, whatever the outcome.
    QCOMPARE(result.length, image.size());
    QCOMPARE(result.referenceLength, reference.size());
}

void ImageCompareTest::reports() {
    const QByteArray code = Pattern(196608);
    // The length is written with thousands separators. Any ending other than AllBlocks adds a note
    // that the image is partial, with the reason.
    QCOMPARE(ImageDigestLines(DigestImage(code), DumpEnd::AllBlocks).first(),
             QByteArray("Length: 196,608 bytes"));
    QCOMPARE(ImageDigestLines(DigestImage(code.left(64)), DumpEnd::ShortAnswer).first(),
             QByteArray("Length: 64 bytes (partial image: the read ended early)"));
    // A read the operator stopped says so, not that it ended by itself.
    QCOMPARE(ImageDigestLines(DigestImage(code.left(64)), DumpEnd::Cancelled).first(),
             QByteArray("Length: 64 bytes (partial image: the read was cancelled)"));
    QCOMPARE(ImageDigestLines(DigestImage("abc"), DumpEnd::AllBlocks).mid(1),
             (QList<QByteArray>{
                 "SHA-256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                 "CRC-32: 352441C2"}));

    // Equal images give a single line. A cancelled read still adds the partial-image note after
    // it.
    QCOMPARE(ComparisonLines(CompareImages(code, code), DumpEnd::AllBlocks),
             QList<QByteArray>{"Equal to the reference"});
    QCOMPARE(ComparisonLines(CompareImages(code.left(64), code.left(64)), DumpEnd::Cancelled),
             (QList<QByteArray>{"Equal to the reference",
                                "The image is partial: the read was cancelled"}));
    QList<int> many;
    for (int a = 0x10; a < 0x10 + 9; ++a) {
        many << a;
    }
    // Addresses are printed as five upper-case hex digits, and "..." follows the eighth when more
    // bytes differ. The length line is signed: 65,536 - 196,608 = -131,072.
    QCOMPARE(
        ComparisonLines(CompareImages(Flipped(code, many).left(65536), code), DumpEnd::BlockFailed),
        (QList<QByteArray>{
            "9 bytes differ",
            "First differences at: 00010 00011 00012 00013 00014 00015 00016 00017 ...",
            "Length differs: image 65,536 bytes, reference 196,608 bytes (-131,072 bytes)",
            "The image is partial: the read ended early"}));
    // A single differing byte uses the singular "byte differs".
    QCOMPARE(ComparisonLines(CompareImages(Flipped(code, {0x2FFFF}), code), DumpEnd::AllBlocks),
             (QList<QByteArray>{"1 byte differs", "First differences at: 2FFFF"}));
    // When the shared bytes match but the lengths differ, that is reported instead of a count of
    // differing bytes. A single extra byte is shown as "+1 byte".
    QCOMPARE(ComparisonLines(CompareImages(code + "Z", code), DumpEnd::AllBlocks),
             (QList<QByteArray>{
                 "The bytes both hold are equal",
                 "Length differs: image 196,609 bytes, reference 196,608 bytes (+1 byte)"}));
}

void ImageCompareTest::referenceFiles() {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("code.bin"));
    QFile file(good);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Pattern(1000));
    file.close();
    QByteArray image;
    QString error;
    QVERIFY(ReadReferenceImage(good, &image, &error));
    QCOMPARE(image, Pattern(1000));

    // A directory, a missing file and a file one byte over MaxReferenceImageBytes are each
    // refused, with an error text that says which case it was.
    QVERIFY(!ReadReferenceImage(dir.path(), &image, &error));
    QVERIFY2(error.endsWith(QStringLiteral(": it is not a regular file")), qPrintable(error));
    QVERIFY(!ReadReferenceImage(dir.filePath(QStringLiteral("none.bin")), &image, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot open file ")), qPrintable(error));
    QFile large(dir.filePath(QStringLiteral("large.bin")));
    QVERIFY(large.open(QIODevice::WriteOnly));
    // resize() creates the oversized file without the test writing its contents.
    QVERIFY(large.resize(MaxReferenceImageBytes + 1));
    large.close();
    QVERIFY(!ReadReferenceImage(large.fileName(), &image, &error));
    QVERIFY2(error.contains(QStringLiteral("more than the 16,777,216 bytes it may have")),
             qPrintable(error));
    QCOMPARE(image, Pattern(1000));  // a refused file leaves what was read before
}

QTEST_MAIN(ImageCompareTest)
#include "test_image_compare.moc"

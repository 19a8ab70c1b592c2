/*
 * Checks the Windows-1251 conversion both ways. Every byte value decodes to a distinct character
 * and encodes back to itself, and chosen bytes map to known code points in each direction.
 * Characters outside the code page encode as a question mark.
 */
#include "toolkit/Cp1251.h"

#include <QtTest>

class TestCp1251 : public QObject {
    Q_OBJECT

private slots:
    void everyByteSurvives();
    void knownCharacters_data();
    void knownCharacters();
    void unmappedCharacters_data();
    void unmappedCharacters();
};

void TestCp1251::everyByteSurvives() {
    QByteArray all;
    // All 256 byte values in order, so one round trip covers the whole table.
    for (int b = 0; b < 256; ++b) {
        all.append(static_cast<char>(b));
    }
    const QString text = FromCp1251(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(ToCp1251(text), all);
    // No two bytes share a character, and none becomes a replacement character.
    QSet<QChar> distinct(text.begin(), text.end());
    QCOMPARE(distinct.size(), 256);
    QVERIFY(!text.contains(QChar(QChar::ReplacementCharacter)));
}

void TestCp1251::knownCharacters_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");

    QTest::newRow("NUL") << 0x00 << 0x0000;
    QTest::newRow("A") << 0x41 << 0x0041;
    QTest::newRow("capital A") << 0xC0 << 0x0410;
    QTest::newRow("capital YA") << 0xDF << 0x042F;
    QTest::newRow("small a") << 0xE0 << 0x0430;
    QTest::newRow("small ya") << 0xFF << 0x044F;
    QTest::newRow("capital IO") << 0xA8 << 0x0401;
    QTest::newRow("small io") << 0xB8 << 0x0451;
    QTest::newRow("euro") << 0x88 << 0x20AC;
    QTest::newRow("numero") << 0xB9 << 0x2116;
    // A byte with no character still round-trips, mapped to the code point of equal value.
    QTest::newRow("no character") << 0x98 << 0x0098;
    QTest::newRow("no-break space") << 0xA0 << 0x00A0;
}

void TestCp1251::knownCharacters() {
    QFETCH(int, byte);
    QFETCH(int, unicode);
    const QByteArray bytes(1, static_cast<char>(byte));
    QCOMPARE(FromCp1251(bytes), QString(QChar(unicode)));
    QCOMPARE(ToCp1251(QString(QChar(unicode))), bytes);
}

void TestCp1251::unmappedCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("latin with accent") << QStringLiteral("caf\u00e9") << QByteArray("caf?");
    QTest::newRow("CJK") << QStringLiteral("A\u4e2dB") << QByteArray("A?B");
    // A surrogate pair becomes one question mark, not two.
    QTest::newRow("pair outside the basic plane is one character")
        << QStringLiteral("x\U0001F600y") << QByteArray("x?y");
    QTest::newRow("mixed Cyrillic")
        << QStringLiteral("\u0416\u20ac\u00c4") << QByteArray("\xc6\x88?");
}

void TestCp1251::unmappedCharacters() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ToCp1251(text), bytes);
}

QTEST_GUILESS_MAIN(TestCp1251)
#include "test_cp1251.moc"

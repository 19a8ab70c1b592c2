/*
 * Converts between Windows-1251 bytes and QString through a built-in table. ASCII and the 64
 * Cyrillic letters at 0xC0..0xFF are mapped by arithmetic. The 64 bytes 0x80..0xBF go through
 * kHighChars one way, and through a copy sorted by character the other way. ToCp1251 and
 * FirstUnencodable both decide encodability through Cp1251ByteOf, so the '?' positions and the
 * reported position agree.
 */
#include "toolkit/Cp1251.h"

#include <QList>
#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// Characters of the bytes 0x80..0xBF; 0x00..0x7F are ASCII and 0xC0..0xFF are the
// Cyrillic letters U+0410..U+044F in alphabetical order.
constexpr char16_t kHighChars[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98 (no character)
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

constexpr char16_t kFirstLetter = 0x0410;  // the character of byte 0xC0
constexpr char16_t kLastLetter = 0x044F;   // the character of byte 0xFF

// One entry of the character-to-byte lookup; `byte` is 0x80 plus the entry's index in kHighChars.
struct ReverseEntry {
    char16_t ch;
    unsigned char byte;
};

// kHighChars sorted by character, for the way back.
const std::array<ReverseEntry, 64>& ReverseTable() {
    // It is built on first use and then reused for every later lookup.
    static const std::array<ReverseEntry, 64> table = [] {
        std::array<ReverseEntry, 64> t{};
        for (int i = 0; i < 64; ++i) {
            t[i] = {kHighChars[i], static_cast<unsigned char>(0x80 + i)};
        }
        // Sorting by character is what lets Cp1251ByteOf binary-search the table.
        std::sort(t.begin(), t.end(),
                  [](const ReverseEntry& a, const ReverseEntry& b) { return a.ch < b.ch; });
        return t;
    }();
    return table;
}

}  // namespace

int Cp1251ByteOf(char16_t ch) {
    if (ch < 0x80) {
        return ch;
    }
    if (ch >= kFirstLetter && ch <= kLastLetter) {
        // U+0410 maps to 0xC0 and U+044F to 0xFF.
        return 0xC0 + (ch - kFirstLetter);
    }
    const auto& table = ReverseTable();
    // This finds the first entry whose character is not less than `ch`; the equality test below
    // confirms a match.
    auto it = std::lower_bound(table.begin(), table.end(), ch,
                               [](const ReverseEntry& e, char16_t c) { return e.ch < c; });
    if (it != table.end() && it->ch == ch) {
        return it->byte;
    }
    return -1;
}

QString FromCp1251(const QByteArray& bytes) {
    // Every byte yields exactly one UTF-16 unit, so the string is sized once and filled in place.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char16_t ch;
        if (b < 0x80) {
            ch = b;
        } else if (b < 0xC0) {
            ch = kHighChars[b - 0x80];
        } else {
            ch = static_cast<char16_t>(kFirstLetter + (b - 0xC0));
        }
        out[i] = QChar(ch);
    }
    return text;
}

QByteArray ToCp1251(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each UTF-16 unit is converted on its own; a surrogate has no byte and takes the '?'
        // path.
        const char16_t ch = text[i].unicode();
        const int b = Cp1251ByteOf(ch);
        if (b >= 0) {
            bytes.append(static_cast<char>(b));
            continue;
        }
        // A character outside the basic plane is one '?', not two.
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // The low half of a pair is skipped, so the whole pair becomes the single '?' appended
            // below.
            ++i;
        }
        bytes.append('?');
    }
    return bytes;
}

Unencodable FirstUnencodable(const QString& text) {
    int position = 0;
    // `position` tracks `i`. A pair always returns before it is passed, so no pair precedes the
    // returned position, and it equals the byte index ToCp1251 gives.
    for (qsizetype i = 0; i < text.size(); ++i, ++position) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            continue;
        }
        // A surrogate never has a byte, so a complete pair is unencodable and is returned as both
        // units.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            return {position, text.mid(i, 2)};
        }
        if (Cp1251ByteOf(c.unicode()) < 0) {
            // A lone surrogate reaches this test and is reported as that single unit.
            return {position, QString(c)};
        }
    }
    return {};
}

QString CodePointText(const QString& character) {
    const QList<uint> points = character.toUcs4();
    // An empty string gives code point 0, which prints as "U+0000".
    const uint point = points.isEmpty() ? 0 : points.front();
    // The hex is padded to at least four digits but never cut: 0xFC gives "U+00FC" and 0x1F600
    // gives "U+1F600".
    return QStringLiteral("U+") +
           QString::number(point, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

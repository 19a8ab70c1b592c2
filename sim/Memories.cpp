/*
 * Answers the memory read commands 121, 116 and 119 with bytes computed from the address, and
 * builds whole images from the same byte functions so that a saved dump can be compared with them.
 * A read is parsed by ParseRead, checked against the memory's size and unreadable area taken from
 * the printer state, then answered two hexadecimal digits per byte. Command 119 first tries
 * AnswerRawJournalRead and echoes any other data.
 */
#include "sim/Memories.h"

#include <QRegularExpression>

#include "sim/Commands.h"

namespace fpsim {

namespace {

constexpr int kS1CommandNotPermitted = 1;
constexpr int kS4CommonFiscalError = 5;
// Each byte takes two hexadecimal digits in the answer, so at most half the response data can be
// bytes.
constexpr int kMaxMemoryRead = (kMaxResponseData) / 2;       // 106 bytes
// "P," uses two characters of the answer, so only the rest is halved.
constexpr int kMaxJournalRead = (kMaxResponseData - 2) / 2;  // 105 bytes after "P,"
constexpr int kFiscalHeaderSize = 16;

// Any size other than 64 or 128 gets the 256 KiB header; each text is exactly kFiscalHeaderSize
// characters, so indexes 0 to 15 stay inside it.
const char* FiscalHeader(int fiscalKiB) {
    switch (fiscalKiB) {
        case 64:
            return "FPSIM-FM5-064KiB";
        case 128:
            return "FPSIM-FM6-128KiB";
        default:
            return "FPSIM-FM7-256KiB";
    }
}

const char kHexDigits[] = "0123456789ABCDEF";

// High nibble first: 0x3C appends "3C".
void AppendHex(QByteArray* text, quint8 byte) {
    text->append(kHexDigits[byte >> 4]);
    text->append(kHexDigits[byte & 0x0F]);
}

// "ADDRESS,COUNT" with a hexadecimal address of at most `maxDigits` digits and a decimal
// count from 1 to `maxCount`.
bool ParseRead(const QByteArray& text, int maxDigits, int maxCount, quint64* address, int* count) {
    // The pattern takes any number of address digits, so their count is checked against
    // `maxDigits` separately; the count has 1 to 3 digits and is then range-checked. For example,
    // "1F0,16" gives address 496 and count 16.
    static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f]+),([0-9]{1,3})$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(text));
    if (!match.hasMatch() || match.capturedLength(1) > maxDigits) {
        return false;
    }
    bool ok = false;
    *address = match.captured(1).toULongLong(&ok, 16);
    *count = match.captured(2).toInt();
    return ok && *count >= 1 && *count <= maxCount;
}

// Half-open overlap test; an area with from >= to never touches. With area [0x100,0x200), a read
// [0x1F0,0x200) touches and [0x200,0x210) does not.
bool Touches(const UnreadableArea& area, quint64 from, quint64 to) {
    return area.from < area.to && from < quint64(area.to) && quint64(area.from) < to;
}

Reply Refused(bool fiscalError) {
    Reply reply;
    reply.status[1] |= 1 << kS1CommandNotPermitted;
    if (fiscalError) {
        reply.status[4] |= 1 << kS4CommonFiscalError;
    }
    return reply;
}

Reply SyntaxError() {
    Reply reply;
    reply.status[0] |= 1 << kS0SyntaxError;
    return reply;
}

// A start at or past the end is refused. A read running past the end is clamped with qMin and
// answers fewer bytes: code address 0x2FFF0 (196592) with count 106 ends at 196608 and answers 16
// bytes. The unreadable test uses the clamped end.
Reply ReadMemory(Memory memory, const PrinterState& state, const QByteArray& data) {
    quint64 address = 0;
    int count = 0;
    if (!ParseRead(data, 8, kMaxMemoryRead, &address, &count)) {
        return SyntaxError();
    }
    const MemorySettings& settings = state.memories;
    const quint64 size =
        memory == Memory::Code ? kCodeMemorySize : quint64(settings.fiscalKiB) * 1024;
    const UnreadableArea& area =
        memory == Memory::Code ? settings.unreadableCode : settings.unreadableFiscal;
    if (address >= size) {
        return Refused(false);
    }
    const quint64 end = qMin(address + count, size);
    if (Touches(area, address, end)) {
        return Refused(area.fiscalError);
    }
    Reply reply;
    // Reserves for the full count even when the end was clamped.
    reply.data.reserve(2 * count);
    for (quint64 a = address; a < end; ++a) {
        AppendHex(&reply.data, memory == Memory::Code
                                   ? CodeMemoryByte(quint32(a))
                                   : FiscalMemoryByte(quint32(a), settings.fiscalKiB));
    }
    return reply;
}

Reply ReadCodeMemory(PrinterState& state, const QByteArray& data) {
    return ReadMemory(Memory::Code, state, data);
}

Reply ReadFiscalMemory(PrinterState& state, const QByteArray& data) {
    return ReadMemory(Memory::Fiscal, state, data);
}

Reply JournalRequest(PrinterState& state, const QByteArray& data) {
    Reply reply;
    if (!AnswerRawJournalRead(state, data, &reply)) {
        reply.data = data;  // no other journal request is known here: echoed
    }
    return reply;
}

}  // namespace

bool IsFiscalMemorySize(int kib) {
    return kib == 64 || kib == 128 || kib == 256;
}

// The sum is truncated to 8 bits: address 0x10203 gives 66051 + 258 + 1 = 0x10306, so byte 0x06.
quint8 CodeMemoryByte(quint32 address) {
    return static_cast<quint8>(address + (address >> 8) + (address >> 16));
}

quint8 FiscalMemoryByte(quint32 address, int fiscalKiB) {
    if (address < kFiscalHeaderSize) {
        return static_cast<quint8>(FiscalHeader(fiscalKiB)[address]);
    }
    // Address 16 gives 255 - 16 = 0xEF.
    return static_cast<quint8>(255 - address - (address >> 8) - (address >> 16));
}

quint8 JournalByte(quint64 address) {
    // Address 300 gives 2100 + 1 = 2101, which truncates to 0x35.
    return static_cast<quint8>(7 * address + (address >> 8));
}

QByteArray CodeMemoryImage() {
    QByteArray image(kCodeMemorySize, '\0');
    for (int a = 0; a < kCodeMemorySize; ++a) {
        image[a] = static_cast<char>(CodeMemoryByte(a));
    }
    return image;
}

QByteArray FiscalMemoryImage(int fiscalKiB) {
    QByteArray image(fiscalKiB * 1024, '\0');
    for (int a = 0; a < image.size(); ++a) {
        image[a] = static_cast<char>(FiscalMemoryByte(a, fiscalKiB));
    }
    return image;
}

QByteArray JournalImage(quint64 from, qint64 size) {
    // The size is cut to int, so the image is limited to what a QByteArray index holds.
    QByteArray image(static_cast<int>(size), '\0');
    for (int k = 0; k < image.size(); ++k) {
        image[k] = static_cast<char>(JournalByte(from + k));
    }
    return image;
}

bool ParseUnreadableArea(const QString& text, Memory* memory, UnreadableArea* area) {
    static const QRegularExpression form(
        QStringLiteral("^(code|fiscal):([0-9A-Fa-f]{1,8})-([0-9A-Fa-f]{1,8})(:fiscal-error)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    *memory = match.captured(1) == QLatin1String("code") ? Memory::Code : Memory::Fiscal;
    // The fields are written before the from < to test, so a false return can still leave `memory`
    // and `area` changed.
    area->from = match.captured(2).toLongLong(nullptr, 16);
    area->to = match.captured(3).toLongLong(nullptr, 16);
    area->fiscalError = match.capturedLength(4) > 0;
    return area->from < area->to;
}

// Only data starting with "R,Q" is handled; the rest after those three characters is
// "ADDRESS,COUNT" with up to 16 hexadecimal digits.
bool AnswerRawJournalRead(const PrinterState& state, const QByteArray& data, Reply* reply) {
    if (!data.startsWith("R,Q")) {
        return false;
    }
    quint64 address = 0;
    int count = 0;
    if (!ParseRead(data.mid(3), 16, kMaxJournalRead, &address, &count)) {
        *reply = SyntaxError();
        return true;
    }
    // A negative journal size counts as 0, so every read then answers "E".
    const quint64 size = quint64(qMax<qint64>(0, state.memories.journalSize));
    *reply = Reply();
    if (address >= size) {
        reply->data = "E";
        return true;
    }
    reply->data = "P,";
    for (int k = 0; k < count; ++k) {
        const quint64 a = address + k;
        // The a >= address test catches an address + k that wraps past 2^64. Bytes at or past the
        // size read as FF: with size 65536, address 0xFFFE and count 4, the last two bytes are
        // "FFFF".
        AppendHex(&reply->data, a >= address && a < size ? JournalByte(a) : 0xFF);
    }
    return true;
}

void AddMemoryCommands(CommandTable& table) {
    table.add(121, ReadCodeMemory);
    table.add(116, ReadFiscalMemory);
    table.add(119, JournalRequest);
}

}  // namespace fpsim

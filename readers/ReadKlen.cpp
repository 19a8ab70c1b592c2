/*
 * Copies the journal into a file one 64-byte block at a time. RunKlenStart checks the typed
 * address, gets and opens the file, then runs ReadKlenBlocks. The loop sends one request per
 * block, parses the answer with ParseKlenAnswer and writes the block before moving the address on.
 * The window shares ReadKlenStopRequested with the loop, which tests it before each request and
 * processes events after each block so that Stop can set it. KlenEndMessage turns the way the loop
 * ended into the message shown.
 */
#include "readers/ReadKlen.h"

#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "toolkit/Hex.h"
#include "toolkit/Overwrite.h"
#include "toolkit/Toolkit.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

bool ReadKlenStopRequested = false;

const QString KlenSaveTitle = QStringLiteral("Запомни КЛЕН във файл");
const QString KlenSaveFilter = QStringLiteral("Бинарни файлове (*.bin);;Всички файлове (*.*)");

namespace {

constexpr int JournalCommand = 119;
constexpr int BlockDigitsOffset = 2;  // "P" and one character not examined

}  // namespace

bool ParseKlenStartAddress(const QString& text, std::uint64_t* address) {
    // The length test comes first, so at most nine digits make at most 36 bits and the value can't
    // overflow.
    if (text.size() > KlenAddressMaxLength) {
        return false;
    }
    std::uint64_t value = 0;
    // Each digit shifts the value by four bits: "1A0" gives 1, then 26, then 416. An empty text
    // leaves the loop unrun and gives 0.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') {
            value = value * 16 + (u - '0');
        } else if (u >= 'A' && u <= 'F') {
            value = value * 16 + (u - 'A' + 10);
        } else {
            // On a bad character `address` is left untouched.
            return false;
        }
    }
    *address = value;
    return true;
}

QByteArray KlenRequestData(std::uint64_t address) {
    char data[32];
    // Address 0x1A0 gives "R,Q1A0,64"; the longest text, with 16 digits, takes 22 characters and
    // fits the buffer.
    std::snprintf(data, sizeof data, "R,Q%llX,64", static_cast<unsigned long long>(address));
    return QByteArray(data);
}

QByteArray KlenProgressText(std::uint64_t nextAddress, std::int64_t bytesRead) {
    char text[64];
    // The address is padded to nine digits: after one block from 0, the text is "Address:
    // 000000040   Read: 64 ".
    std::snprintf(text, sizeof text, "Address: %09llX   Read: %lld ",
                  static_cast<unsigned long long>(nextAddress), static_cast<long long>(bytesRead));
    return QByteArray(text);
}

KlenAnswer ParseKlenAnswer(const char* responseData, std::uint8_t* bytes) {
    // An empty answer, whose first character is its NUL, also counts as the end.
    if (responseData[0] != 'P') {
        return KlenAnswer::End;
    }
    // The text ends at its NUL: a short answer is refused, never read past its end.
    const int length = static_cast<int>(qstrnlen(responseData, 256));
    QByteArray block;
    // A block needs at least 130 characters: "P", one more character and 128 digits. Any
    // characters after them are ignored.
    if (length < BlockDigitsOffset + 2 * KlenBlockBytes ||
        !toolkit::HexPairsToBytes(
            QByteArray::fromRawData(responseData + BlockDigitsOffset, 2 * KlenBlockBytes), block)) {
        return KlenAnswer::Malformed;
    }
    std::memcpy(bytes, block.constData(), KlenBlockBytes);
    return KlenAnswer::Block;
}

KlenResult ReadKlenBlocks(std::uint64_t start, QIODevice& file, KlenView& view) {
    KlenResult result;
    result.nextAddress = start;
    std::uint8_t block[KlenBlockBytes];
    // The scope lasts for the whole loop and is given the stop flag as its test.
    const ExchangeCancelScope stopScope([] { return ReadKlenStopRequested; });
    while (!ReadKlenStopRequested) {
        ExecFpCommand(JournalCommand, KlenRequestData(result.nextAddress));
        // Without a new answer, ResponseData still holds the previous block.
        if (!ExchangeAnswered()) {
            // A stop set while the exchange ran turns a missing answer into Stopped, which needs
            // no message.
            result.end = ReadKlenStopRequested ? KlenEnd::Stopped : KlenEnd::NoAnswer;
            return result;
        }
        const KlenAnswer answer = ParseKlenAnswer(ResponseData, block);
        if (answer == KlenAnswer::End) {
            result.end = KlenEnd::EndOfJournal;
            return result;
        }
        if (answer == KlenAnswer::Malformed) {
            result.end = KlenEnd::Malformed;
            return result;
        }
        // The address and the count move only after a whole block was written, so on any failure
        // nextAddress is the block that was not stored.
        if (file.write(reinterpret_cast<const char*>(block), KlenBlockBytes) != KlenBlockBytes) {
            result.end = KlenEnd::WriteFailed;
            result.writeError = file.errorString();
            return result;
        }
        result.nextAddress += KlenBlockBytes;
        result.bytesRead += KlenBlockBytes;
        view.setProgressText(KlenProgressText(result.nextAddress, result.bytesRead));
        // Stop and the close box are handled here, and the flag they set ends the loop at its next
        // test.
        toolkit::tk().processEvents();
    }
    result.end = KlenEnd::Stopped;
    return result;
}

QString KlenEndMessage(const KlenResult& result) {
    // The address is plain upper-case hexadecimal without padding, unlike the progress line.
    const QString address =
        QString::fromLatin1(QByteArray::number(qulonglong(result.nextAddress), 16).toUpper());
    switch (result.end) {
        case KlenEnd::Malformed:
            return QStringLiteral(
                       "The printer's answer for address %1 holds no whole block. The read "
                       "stopped; the %2 bytes read before it are in the file.")
                .arg(address)
                .arg(result.bytesRead);
        case KlenEnd::WriteFailed:
            return QStringLiteral(
                       "Can't write output file (%1). The read stopped at address %2 after %3 "
                       "bytes.")
                .arg(result.writeError, address)
                .arg(result.bytesRead);
        default:
            // The end of the journal and Stop need no word; a lost answer was reported by
            // the exchange itself.
            return QString();
    }
}

bool RunKlenStart(const QString& addressText, KlenView& view) {
    std::uint64_t start = 0;
    if (!ParseKlenStartAddress(addressText, &start)) {
        toolkit::ShowError(QStringLiteral("Invalid start address"));
        return false;
    }
    const QString path = toolkit::tk().saveFileNameTitled(KlenSaveTitle, QStringLiteral("."),
                                                          KlenSaveFilter, QStringLiteral("BIN"));
    if (path.isEmpty()) {
        // A cancelled save dialog closes the window without reading.
        return true;
    }
    // Unbuffered, so that each block reaches the file as it arrives and a failed write is
    // seen at the block that failed.
    QFile file(path);
    bool opened;
    if (QFileInfo::exists(path)) {
        // Declining the overwrite keeps the window open.
        if (!toolkit::ConfirmOverwrite(path)) {
            return false;
        }
        opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    } else {
        // NewOnly makes the open fail if a file of that name appears after the existence check.
        opened = file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered);
    }
    if (!opened) {
        toolkit::ShowError(QStringLiteral("Can't open output file"));
        return false;
    }
    const KlenResult result = ReadKlenBlocks(start, file, view);
    file.close();
    const QString message = KlenEndMessage(result);
    if (!message.isEmpty()) {
        toolkit::ShowError(message);
    }
    // The read ran, so the window closes whatever the end was, after any message.
    return true;
}

/*
 * Turns the dialog's typed command and data into a checked request, and formats the texts the
 * dialog shows. PrepareCommand checks in a fixed order and stops at the first refusal, so a
 * request carries at most one: the number range first, then the length of the translated data,
 * then any frame byte. RefusalMessage words DataTooLong and FrameByte; BadNumber gets its fixed
 * text from the dialog, and unencodable characters are worded by UnencodableDataMessage.
 */
#include "app/CommandLogic.h"

#include "link/LinkState.h"
#include "script/ScriptFiles.h"
#include "script/ScriptLanguage.h"

#include <cstdio>

int ReadCommandNumber(const QByteArray& text) {
    return script::NumberToInt(script::ReadNumber(text, 0));
}

CommandRequest PrepareCommand(const QByteArray& commandText, const QByteArray& rawData) {
    CommandRequest request;
    request.command = ReadCommandNumber(commandText);
    request.rawData = rawData;
    // The range test uses the number as read, so text with no digits reads as 0 and is refused as
    // BadNumber.
    if (request.command < MinDialogCommand || request.command > MaxDialogCommand) {
        request.refusal = CommandRefusal::BadNumber;
        return request;
    }
    request.data = script::TranslateEscapes(rawData);
    // The length is measured on the translated bytes, the ones that actually go out, not on the
    // typed text.
    if (request.data.size() > MaxRequestData) {
        request.refusal = CommandRefusal::DataTooLong;
        return request;
    }
    request.frameByte = script::FirstFrameByte(request.data);
    // FirstFrameByte gives a negative value when no such byte is present, which leaves the refusal
    // at None.
    if (request.frameByte >= 0) {
        request.refusal = CommandRefusal::FrameByte;
    }
    return request;
}

QString UnencodableDataMessage(const QString& typedData) {
    const script::Unencodable bad = script::FirstUnencodable(typedData);
    if (bad.position < 0) {
        return QString();
    }
    return QStringLiteral(
               "The data holds the character \"%1\" (%2), which has no Windows-1251 "
               "code and cannot be sent. Nothing was sent.")
        .arg(bad.character, script::CodePointText(bad.character));
}

QString RefusalMessage(const CommandRequest& request) {
    switch (request.refusal) {
        case CommandRefusal::DataTooLong:
            return QStringLiteral(
                       "Data too long: %1 characters to send, at most %2 fit in one "
                       "command.")
                .arg(request.data.size())
                .arg(MaxRequestData);
        case CommandRefusal::FrameByte:
            return QStringLiteral(
                       "The data holds the byte 0x%1, which the printer would take as "
                       "part of the frame. Nothing was sent.")
                .arg(QString::number(request.frameByte, 16)
                         .toUpper()
                         .rightJustified(2, QLatin1Char('0')));
        case CommandRefusal::None:
        case CommandRefusal::BadNumber:
            break;
    }
    return QString();
}

QByteArray StatusBoxText(const std::uint8_t status[6]) {
    QByteArray text;
    for (int k = 0; k < 6; ++k) {
        char pair[4];
        // Only the low six bits are kept, so 0xC8 shows as "08 ". Each entry takes three
        // characters, and the fourth char of pair holds the terminator.
        std::snprintf(pair, sizeof pair, "%02X ", status[k] & 0x3F);
        text += pair;
    }
    return text;
}

QByteArray PanelCaption(const QByteArray& elapsedText) {
    QByteArray caption = elapsedText;
    // Trailing CR and LF are dropped in any number and any order, so a text ending in CR LF loses
    // both.
    while (caption.endsWith('\n') || caption.endsWith('\r')) {
        caption.chop(1);
    }
    return caption;
}

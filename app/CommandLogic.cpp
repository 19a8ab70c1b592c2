#include "app/CommandLogic.h"

#include "link/LinkState.h"
#include "script/ScriptLanguage.h"

#include <cstdio>

int ReadCommandNumber(const QByteArray& text) {
    return script::NumberToInt(script::ReadNumber(text, 0));
}

CommandRequest PrepareCommand(const QByteArray& commandText, const QByteArray& rawData) {
    CommandRequest request;
    request.command = ReadCommandNumber(commandText);
    request.rawData = rawData;
    if (request.command < MinDialogCommand || request.command > MaxDialogCommand) {
        request.refusal = CommandRefusal::BadNumber;
        return request;
    }
    request.data = script::TranslateEscapes(rawData);
    if (request.data.size() > MaxRequestData) {
        request.refusal = CommandRefusal::DataTooLong;
    }
    return request;
}

QByteArray StatusBoxText(const std::uint8_t status[6]) {
    QByteArray text;
    for (int k = 0; k < 6; ++k) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", status[k] & 0x3F);
        text += pair;
    }
    return text;
}

QByteArray PanelCaption(const QByteArray& elapsedText) {
    QByteArray caption = elapsedText;
    while (caption.endsWith('\n') || caption.endsWith('\r')) {
        caption.chop(1);
    }
    return caption;
}

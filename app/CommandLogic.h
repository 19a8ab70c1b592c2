#pragma once

// What the execute-command dialog does with its fields, apart from the widgets: reading
// the command number, preparing the data and writing the status.

#include <QByteArray>
#include <QString>
#include <cstdint>

// The commands the dialog sends.
constexpr int MinDialogCommand = 32;
constexpr int MaxDialogCommand = 148;

// The command number as typed, read as a decimal number: leading blanks and a sign
// allowed, reading stops at the first character that is not a digit, no digits give 0.
int ReadCommandNumber(const QByteArray& text);

// Why the dialog refuses to send what was typed.
enum class CommandRefusal {
    None,
    BadNumber,    // not a number from 32 to 148
    DataTooLong,  // the data to send does not fit one request frame
    FrameByte,    // the data to send holds a byte a frame cannot carry (0x00, 0x01, 0x03, 0x16)
};

// The checked request: the command number, the data as typed (for the log) and the data
// to send (with \t and \n translated).
struct CommandRequest {
    CommandRefusal refusal = CommandRefusal::None;
    int command = 0;
    QByteArray rawData;
    QByteArray data;
    int frameByte = -1;  // with FrameByte: the byte
};
CommandRequest PrepareCommand(const QByteArray& commandText, const QByteArray& rawData);

// The refusal of data typed with a character that has no Windows-1251 byte (it would go
// out as '?'), naming the character; empty when every character has one.
QString UnencodableDataMessage(const QString& typedData);

// The message for a refused request (not BadNumber, which has its own fixed text).
QString RefusalMessage(const CommandRequest& request);

// The six status bytes with bits 6 and 7 cleared, each as two hexadecimal digits and a
// blank: "00 08 00 00 00 00 ".
QByteArray StatusBoxText(const std::uint8_t status[6]);

// A caption for a one-line panel from a text of FormatElapsed: its closing line break
// dropped, so that the time stays on the panel's one line.
QByteArray PanelCaption(const QByteArray& elapsedText);

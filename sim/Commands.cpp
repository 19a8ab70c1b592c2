#include "sim/Commands.h"

#include <QDateTime>
#include <QRegularExpression>

namespace fpsim {

namespace {

constexpr int kFirstCommand = 32;

// 74: readiness check; the answer is the status alone.
Reply ReadinessCheck(PrinterState&, const QByteArray&) {
    return {};
}

// 61: sets the clock from "DD-MM-YY HH:MM" (seconds ":SS" may follow). A text of any
// other form, or a date or time that does not exist, is refused with "Syntax error".
Reply SetClock(PrinterState& state, const QByteArray& data) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d\\d)-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d)(?::(\\d\\d))?$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(data));
    Reply reply;
    if (match.hasMatch()) {
        const QDate date(2000 + match.captured(3).toInt(), match.captured(2).toInt(),
                         match.captured(1).toInt());
        const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                         match.captured(6).toInt());
        if (date.isValid() && time.isValid()) {
            state.clockOffsetSecs = QDateTime::currentDateTime().secsTo(QDateTime(date, time));
            return reply;
        }
    }
    reply.status[0] |= 1 << kS0SyntaxError;
    return reply;
}

}  // namespace

CommandHandler CommandTable::handler(int cmd) const {
    const auto found = handlers_.find(cmd);
    return found != handlers_.end() ? found->second : CommandHandler();
}

Reply CommandTable::run(PrinterState& state, int cmd, const QByteArray& data) const {
    const auto handler = handlers_.find(cmd);
    if (handler != handlers_.end()) {
        return handler->second(state, data);
    }
    Reply reply;
    if (cmd < kFirstCommand) {
        reply.status[0] |= 1 << kS0InvalidCommand;
    } else {
        reply.data = data;
    }
    return reply;
}

CommandTable StandardCommands() {
    CommandTable table;
    table.add(61, SetClock);
    table.add(74, ReadinessCheck);
    AddMemoryCommands(table);
    AddJournalCommands(table);
    return table;
}

}  // namespace fpsim

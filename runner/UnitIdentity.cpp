/*
 * Reads the printer's unit identity and makes it fit for file names. ReadUnitId sends the
 * configured command, fails when the exchange failed or an alarm-mask bit is set, then hands the
 * answer to UnitIdFromAnswer. FileSafeUnitId turns the identity into a bounded name of plain
 * characters.
 */
#include "runner/UnitIdentity.h"

#include "link/Exchange.h"
#include "link/LinkState.h"
#include "link/StatusBits.h"
#include "runner/Verdict.h"
#include "toolkit/Cp1251.h"

#include <QRegularExpression>

namespace runner {

// Order of choice: a non-empty match uses its first capture group, else a positive field takes
// that 1-based comma field, else the whole answer. With "A1, 123 ,X" and field 2 the result is
// "123" after trimming. A blank result is returned empty with `why` set.
QString UnitIdFromAnswer(const QByteArray& data, int field, const QString& match, QString* why) {
    const QString text = FromCp1251(data);
    QString id;
    if (!match.isEmpty()) {
        const QRegularExpressionMatch m = QRegularExpression(match).match(text);
        if (!m.hasMatch()) {
            *why = QStringLiteral("the answer \"%1\" does not match %2").arg(text, match);
            return {};
        }
        // A pattern without a capture group gives an empty capture, which ends as the blank error
        // below.
        id = m.captured(1);
    } else if (field > 0) {
        const QStringList fields = text.split(QLatin1Char(','));
        if (field > fields.size()) {
            *why = QStringLiteral("the answer \"%1\" has no field %2").arg(text).arg(field);
            return {};
        }
        id = fields.at(field - 1);
    } else {
        id = text;
    }
    id = id.trimmed();
    if (id.isEmpty()) {
        *why = QStringLiteral("the unit identity in the answer \"%1\" is blank").arg(text);
    }
    return id;
}

bool ReadUnitId(const RunOptions& options, QString* unitId, QString* why) {
    // The first byte is zeroed before the exchange, so text from an earlier answer does not start
    // the buffer.
    ResponseData[0] = '\0';
    ExecFpCommand(options.unitIdCommand, options.unitIdData);
    if (ExchangeFailed() || (ErrorFlags & options.alarmMask) != 0) {
        *why = QStringLiteral("the printer gave no unit identity: command %1 failed: %2")
                   .arg(options.unitIdCommand)
                   .arg(FailureText(ErrorFlags));
        return false;
    }
    QString reason;
    *unitId = UnitIdFromAnswer(ResponseBytes(), options.unitIdField, options.unitIdMatch, &reason);
    if (unitId->isEmpty()) {
        *why = QStringLiteral("no unit identity: %1").arg(reason);
        return false;
    }
    return true;
}

// Keeps the first 64 characters and turns each outside A-Z, a-z, 0-9, '.', '_', '-' into '_': "ZK
// 12/3" gives "ZK_12_3", and non-ASCII letters are replaced as well.
QString FileSafeUnitId(const QString& unitId) {
    QString safe;
    for (const QChar c : unitId.left(64)) {
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
        safe += kept ? c : QLatin1Char('_');
    }
    return safe;
}

}  // namespace runner

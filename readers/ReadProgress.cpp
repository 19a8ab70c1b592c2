/*
 * Builds the progress, completion and rate texts the readers show, from byte counts and elapsed
 * seconds, with counts grouped by GroupedNumber.
 */
#include "readers/ReadProgress.h"

#include "state/LogOutput.h"

#include <QLocale>
#include <cmath>

namespace {

// "m:ss", whole seconds rounded up, so that the last second shows as 0:01 and not 0:00.
QString MinutesAndSeconds(double seconds) {
    // 61.2 seconds round up to 62, shown as "1:02"; a negative estimate shows "0:00".
    const auto whole = static_cast<std::int64_t>(std::ceil(std::max(0.0, seconds)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// FormatElapsed's text without its line end.
QString ElapsedText(double seconds) {
    return QString::fromLatin1(FormatElapsed(QByteArray(), std::max(0.0, seconds)).trimmed());
}

}  // namespace

QString GroupedNumber(std::int64_t value) {
    // English grouping puts commas between thousands: 196608 gives "196,608".
    QLocale english(QLocale::English);
    return english.toString(static_cast<qlonglong>(value));
}

QString ReadProgressText(std::int64_t done, std::int64_t total, double elapsedSeconds) {
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    QString text = QStringLiteral("%1%, %2 of %3 bytes")
                       .arg(percent)
                       .arg(GroupedNumber(done), GroupedNumber(total));
    if (done > 0 && done < total && elapsedSeconds > 0) {
        // The time so far is scaled by the bytes left. 50,000 of 200,000 bytes in 10 s leaves 30
        // s, giving "25%, 50,000 of 200,000 bytes, 0:30 left".
        const double left = elapsedSeconds * static_cast<double>(total - done) / done;
        text += QStringLiteral(", %1 left").arg(MinutesAndSeconds(left));
    }
    return text;
}

QString ReadDoneText(std::int64_t done, std::int64_t total, double seconds) {
    // A done count at or above total is told as a whole read.
    if (done >= total) {
        return QStringLiteral("%1 bytes in %2").arg(GroupedNumber(done), ElapsedText(seconds));
    }
    return QStringLiteral("Partial image: %1 of %2 bytes in %3")
        .arg(GroupedNumber(done), GroupedNumber(total), ElapsedText(seconds));
}

QString ReadRateText(std::int64_t bytes, double elapsedSeconds) {
    const std::int64_t rate =
        elapsedSeconds > 0 ? static_cast<std::int64_t>(std::llround(bytes / elapsedSeconds)) : 0;
    return QStringLiteral("%1 bytes, %2 bytes/s").arg(GroupedNumber(bytes), GroupedNumber(rate));
}

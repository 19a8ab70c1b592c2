/*
 * Formats a RunSummary as one terminal line or one compact JSON object, reads a spool of JSON
 * items back one at a time, and writes the summary file. WriteSummaryJson opens a DurableFile and
 * either commits it or abandons it. Between those steps, WriteJson writes the object's own keys,
 * then copies the spooled list in after them. SpooledItems seeks its spool to the start on the
 * first next() call and afterwards keeps in its buffer only the item being read.
 */
#include "runner/RunSummary.h"

#include "toolkit/Cp1251.h"
#include "toolkit/DurableFile.h"

#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace runner {

QByteArray SummaryLine(const RunSummary& s) {
    // The measurement part appears only with hasLimits. One number reads ", number 45,a"; three
    // read ", numbers 45,a to 45,c", giving the first and last only.
    return "sent " + QByteArray::number(s.sent) + ", passed " + QByteArray::number(s.passed) +
           ", failed " + QByteArray::number(s.failed) + ", without answer " +
           QByteArray::number(s.noAnswer) + ", " +
           (s.hasLimits ? "measured " + QByteArray::number(s.measured) + " (failed " +
                              QByteArray::number(s.measurementsFailed) + ", marginal " +
                              QByteArray::number(s.marginal) + "), "
                        : QByteArray()) +
           QByteArray::number(s.seconds, 'f', 2) + " s" +
           (s.unitId.isEmpty() ? QByteArray() : ", unit " + s.unitId.toUtf8()) +
           (s.numbers.isEmpty()     ? QByteArray()
            : s.numbers.size() == 1 ? ", number " + NumberText(s.numbers.first()).toUtf8()
                                    : ", numbers " + NumberText(s.numbers.first()).toUtf8() +
                                          " to " + NumberText(s.numbers.last()).toUtf8());
}

QString NumberText(const RunSummary::Number& number) {
    return QString::number(number.command) + QLatin1Char(',') + FromCp1251(number.data);
}

QByteArray SummaryJson(const RunSummary& s) {
    QJsonObject o;
    o.insert(QStringLiteral("sent"), s.sent);
    o.insert(QStringLiteral("passed"), s.passed);
    o.insert(QStringLiteral("failed"), s.failed);
    o.insert(QStringLiteral("no_answer"), s.noAnswer);
    // Rounding through text keeps three decimals in the JSON: 3.41872 becomes "3.419", then 3.419.
    o.insert(QStringLiteral("seconds"), QString::number(s.seconds, 'f', 3).toDouble());
    o.insert(QStringLiteral("port"), s.port);
    o.insert(QStringLiteral("port_name"), s.stableName);
    o.insert(QStringLiteral("baud"), s.baud);
    o.insert(QStringLiteral("script"), s.script);
    o.insert(QStringLiteral("script_sha256"), s.scriptSha256);
    o.insert(QStringLiteral("station"), s.station);
    o.insert(QStringLiteral("host"), s.host);
    o.insert(QStringLiteral("version"), s.version);
    o.insert(QStringLiteral("exit"), s.exit);
    o.insert(QStringLiteral("unit_id"), s.unitId);
    QJsonArray numbers;
    for (const RunSummary::Number& n : s.numbers) {
        QJsonObject number;
        number.insert(QStringLiteral("line"), n.line);
        number.insert(QStringLiteral("command"), n.command);
        number.insert(QStringLiteral("data"), FromCp1251(n.data));
        numbers.append(number);
    }
    o.insert(QStringLiteral("numbers"), numbers);
    // The details keys go in last, so a details key with the same name as a fixed key, such as
    // "sent", replaces that key's value.
    for (auto it = s.details.begin(); it != s.details.end(); ++it) {
        o.insert(it.key(), it.value());
    }
    // Compact output ends in '}', so the result always ends in "}\n", which WriteJson chops before
    // splicing in the spooled list.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

namespace {

// More than any row of a spool holds: a spool that does not close an item within this is
// damaged.
constexpr qsizetype MaxSpooledItemBytes = 16 * 1024 * 1024;
constexpr qint64 SpoolBlockBytes = 65536;

}  // namespace

bool SpooledItems::fill(QString* error) {
    const qsizetype had = buffer_.size();
    // The buffer grows by a block, the read fills its tail, and the buffer shrinks back to what
    // was actually read; on a read error it shrinks back to `had`.
    buffer_.resize(had + SpoolBlockBytes);
    const qint64 n = spool_.read(buffer_.data() + had, SpoolBlockBytes);
    buffer_.resize(had + std::max<qint64>(n, 0));
    if (n < 0) {
        *error = QStringLiteral("its spool: ") + spool_.errorString();
        return false;
    }
    // At the end of the spool this returns false without touching `error`, so callers can tell the
    // end from a failure only by `error` staying empty.
    return n > 0;
}

bool SpooledItems::next(QJsonObject* item, QString* error) {
    if (!started_) {
        started_ = true;
        auto* file = qobject_cast<QFileDevice*>(&spool_);
        // Pending writes to a file are flushed before reading it from the start; other devices are
        // only seeked.
        if ((file && !file->flush()) || !spool_.seek(0)) {
            *error = QStringLiteral("its spool: ") + spool_.errorString();
            return false;
        }
    }
    // The separators before the item.
    for (;;) {
        while (pos_ < buffer_.size() &&
               (buffer_.at(pos_) == ',' || buffer_.at(pos_) == ' ' || buffer_.at(pos_) == '\n')) {
            ++pos_;
        }
        if (pos_ < buffer_.size()) {
            break;
        }
        // Separators used up the whole buffer, so it is dropped before the refill. If fill returns
        // false with no error, that is the end of the items.
        buffer_.clear();
        pos_ = 0;
        if (!fill(error)) {
            return false;
        }
    }
    if (buffer_.at(pos_) != '{') {
        *error = QStringLiteral("its spool holds something other than JSON objects");
        return false;
    }
    // The item's end: the brace that closes its first, outside strings.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype k = pos_;
    for (;;) {
        for (; k < buffer_.size(); ++k) {
            const char c = buffer_.at(k);
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                break;
            }
        }
        if (k < buffer_.size()) {
            break;
        }
        // The limit is checked only after a whole buffer has been scanned without the item
        // closing.
        if (buffer_.size() - pos_ > MaxSpooledItemBytes) {
            *error = QStringLiteral("its spool holds an item too long to be one");
            return false;
        }
        // Only the item begun is kept while more of it is read.
        buffer_.remove(0, pos_);
        k -= pos_;
        pos_ = 0;
        if (!fill(error)) {
            if (error->isEmpty()) {
                *error = QStringLiteral("its spool ends inside an item");
            }
            return false;
        }
    }
    QJsonParseError parsed;
    // The item is parsed in place without a copy; buffer_ does not change until the parse is done.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(buffer_.constData() + pos_, k + 1 - pos_), &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("its spool holds an item that is no JSON object: %1")
                     .arg(parsed.errorString());
        return false;
    }
    *item = document.object();
    // pos_ moves past the closing brace, and the next call skips the comma after it.
    pos_ = k + 1;
    return true;
}

namespace {

// The object's own keys, then the spooled list copied in a block at a time: the file never
// needs the list in memory. False with `error` set when a write or the spool's read fails.
bool WriteJson(toolkit::DurableFile& file, const RunSummary& summary, QString* error) {
    QByteArray json;
    if (!summary.spooledItems) {
        json = SummaryJson(summary);
    } else {
        // A copy without the spooled list or spool is formatted so that its keys come first; it
        // always has the fixed keys, so the "," appended below follows a key.
        RunSummary rest = summary;
        rest.details.remove(summary.spooledKey);
        rest.spooledItems.reset();
        json = SummaryJson(rest);
        json.chop(2);  // "}\n"
        // With the key "zreports", the text now ends in ,"zreports":[ and the spool's
        // comma-separated items follow. "]}\n" then closes both the list and the object.
        json += ",\"" + summary.spooledKey.toUtf8() + "\":[";
    }
    if (!file.write(json)) {
        *error = file.errorText();
        return false;
    }
    if (!summary.spooledItems) {
        return true;
    }
    QTemporaryFile& items = *summary.spooledItems;
    // Unflushed spool writes would be missing from the copy, so the spool is flushed before it is
    // seeked to its start.
    if (!items.flush() || !items.seek(0)) {
        *error = QStringLiteral("its spool: ") + items.errorString();
        return false;
    }
    char block[65536];
    for (;;) {
        const qint64 n = items.read(block, sizeof block);
        if (n < 0) {
            *error = QStringLiteral("its spool: ") + items.errorString();
            return false;
        }
        if (n == 0) {
            break;
        }
        if (!file.write(block, n)) {
            *error = file.errorText();
            return false;
        }
    }
    if (!file.write("]}\n", 3)) {
        *error = file.errorText();
        return false;
    }
    return true;
}

}  // namespace

bool WriteSummaryJson(const QString& path, const RunSummary& summary, QString* error) {
    // An earlier run's summary must not pass for this one's.
    toolkit::DurableFile file(path, toolkit::DurableFile::OnFailure::RemovePrevious);
    // The reason for a failed write goes to abandon(), and the error is then taken from the file.
    QString why;
    if (!file.open()) {
        *error = file.errorText();
        return false;
    }
    if (!WriteJson(file, summary, &why)) {
        // The spool could not be read, or the file not written: nothing is left under
        // `path`.
        file.abandon(why);
        *error = file.errorText();
        return false;
    }
    // Commit comes only after the whole object, with its spooled list, has been written.
    if (!file.commit()) {
        *error = file.errorText();
        return false;
    }
    return true;
}

}  // namespace runner

#include "runner/RunSummary.h"

#include "toolkit/DurableFile.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace runner {

QByteArray SummaryLine(const RunSummary& s) {
    return "sent " + QByteArray::number(s.sent) + ", passed " + QByteArray::number(s.passed) +
           ", failed " + QByteArray::number(s.failed) + ", without answer " +
           QByteArray::number(s.noAnswer) + ", " +
           (s.hasLimits ? "measured " + QByteArray::number(s.measured) + " (failed " +
                              QByteArray::number(s.measurementsFailed) + ", marginal " +
                              QByteArray::number(s.marginal) + "), "
                        : QByteArray()) +
           QByteArray::number(s.seconds, 'f', 2) + " s";
}

QByteArray SummaryJson(const RunSummary& s) {
    QJsonObject o;
    o.insert(QStringLiteral("sent"), s.sent);
    o.insert(QStringLiteral("passed"), s.passed);
    o.insert(QStringLiteral("failed"), s.failed);
    o.insert(QStringLiteral("no_answer"), s.noAnswer);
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
    for (auto it = s.details.begin(); it != s.details.end(); ++it) {
        o.insert(it.key(), it.value());
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

bool WriteSummaryJson(const QString& path, const RunSummary& summary, QString* error) {
    // An earlier run's summary must not pass for this one's.
    toolkit::DurableFile file(path, toolkit::DurableFile::OnFailure::RemovePrevious);
    if (!file.open() || !file.write(SummaryJson(summary)) || !file.commit()) {
        *error = file.errorText();
        return false;
    }
    return true;
}

}  // namespace runner

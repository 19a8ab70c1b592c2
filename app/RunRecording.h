#pragma once

// The window's record of its runs in the station's results database, the same database and
// rows as the runner's: the run's row before its first command, each command line once
// answered (its bytes as they went and came), the numbers it gave, and its end with the exit
// status the runner gives the same outcome. Logic only: the main window drives it.

#include "app/RunVerdict.h"
#include "link/Exchange.h"
#include "records/LineDatabase.h"
#include "records/RunWriter.h"
#include "records/StationRecord.h"
#include "script/Measurements.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

class RunRecording : public RunLineListener {
public:
    RunRecording();

    // Opens the station's database at `path` (kept open for the runs that follow); false
    // with `error` set when it cannot be written.
    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const { return station_.isOpen(); }
    records::StationRecord& station() { return station_; }

    // A run starts: its row, unfinished (the host, the tool's version and the start time
    // are filled in). False with `error` set when it cannot be written: nothing is sent.
    bool begin(records::RunStart start, QString* error);
    bool active() const { return writer_.active(); }
    QString runId() const { return writer_.runId(); }

    // The script line (1-based, as the operator sees it) the run is about to interpret,
    // and its text as stored.
    void executing(int lineNumber, const QByteArray& stored);
    // The line being interpreted is an increment line about to send its number.
    void numberGiven() { numberLine_ = true; }
    void setUnitId(const QString& unitId);

    void request(bool retry) override;
    void response(bool failed) override;
    void refused(const QByteArray& text) override;
    void waiting() override;

    // The run has ended with `verdict` (its commands not yet counted there is no matter:
    // the record counts its own). `status` raises the exit status (a failure of the run
    // beyond its commands). The record's end is written.
    void finish(const RunVerdict& verdict, int status);
    // A measurement of the run, kept for its record's details (the first
    // runner::MaxKeptMeasurements of them, as the runner keeps them).
    void measured(const script::Measurement& m);
    // A Z-report of a journal audit, written as it is done, so that an audit cut short
    // keeps the rows it made.
    void auditRow(const records::AuditRow& row);
    // The end of a run that is no script run (a memory dump, an audit): its exit status,
    // the details of its summary, and the counts of its rows.
    void finishOperation(int status, const QJsonObject& details, int sent = 0, int passed = 0);
    // The exit status written by the last finish().
    int exitStatus() const { return exit_; }
    // A write of the run failed: why, as one line (the run cannot pass).
    bool failed() const { return writer_.failed(); }
    QString error() const { return writer_.error(); }

    // The line's database where the numbers of increment lines are claimed, for this run
    // (after begin()); false with `error` set when it is no PostgreSQL URI or cannot be
    // reached. Without it, every number may be sent.
    bool connectLine(const QString& url, QString* error);
    // Claims the number `data` of `command` for the run: empty when it may be sent, else
    // the red line logged instead (the run's exit status is raised to what it gives).
    QByteArray claim(int command, const QByteArray& data);
    // Gives back a number the printer refused; false with `error` set when it stays claimed.
    bool release(int command, const QByteArray& data, QString* error);

    // How many runs wait for the line; -1 when the database cannot be read.
    int pendingCount(QString* error);

private:
    void flush();

    records::StationRecord station_;
    // Writes the station's group of rows while an answer comes.
    std::unique_ptr<AnswerTimeWork> commitAfterRequest_;
    records::RunWriter writer_;
    records::LineDatabase line_;
    bool claiming_ = false;
    QString stationName_;
    QString unitId_;
    int raised_ = 0;  // the exit status a refused number gave
    int claimRefusals_ = 0;
    QList<script::Measurement> measurements_;
    int lineNumber_ = 0;
    QByteArray stored_;
    bool numberLine_ = false;
    // The command line being followed: written at each answer, counted once the next line
    // starts (a retry is the same line).
    records::CommandRow current_;
    bool hasCurrent_ = false;
    bool currentNumber_ = false;
    bool currentAnswered_ = false;
    std::int64_t startNs_ = 0;
    int seq_ = 0;
    int auditSeq_ = 0;
    int sent_ = 0;
    int passed_ = 0;
    int failedCount_ = 0;
    int noAnswer_ = 0;
    int exit_ = 0;
};

// The exit status the runner gives a run with this outcome: stopped by the operator 4;
// else the highest of a line that could not run 3, no answer or the port lost 2, a failed
// command or measurement 1, and `status`.
int WindowExitStatus(const RunVerdict& verdict, int failedCommands, int noAnswer, int status);

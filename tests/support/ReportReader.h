#pragma once

// A JUnit report of tarvik-run read back as a JUnit reader reads it.

#include <QString>
#include <QStringList>

namespace testsupport {

struct Report {
    bool wellFormed = false;
    int tests = 0;
    int failures = 0;
    int errors = 0;
    QStringList caseNames;
    QStringList stopped;  // value of the "stopped" property
    QString suiteOutput;
};

Report ReadReport(const QString& path);

}  // namespace testsupport

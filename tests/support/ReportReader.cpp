/*
 * Reads a JUnit XML file with QXmlStreamReader in one forward pass, filling a Report. Suite counts
 * come from testsuite attributes, names from each testcase, values from every "stopped" property,
 * and the suite output from a system-out at nesting depth 3. A file that cannot be opened gives a
 * default Report with wellFormed false.
 */
#include "support/ReportReader.h"

#include <QFile>
#include <QXmlStreamReader>

namespace testsupport {

Report ReadReport(const QString& path) {
    Report report;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return report;
    }
    QXmlStreamReader xml(&file);
    // `depth` counts open elements. Depth 3 is a system-out directly inside a depth-2 element such
    // as testsuites > testsuite, not one inside a testcase (depth 4).
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("testsuite")) {
                // With several testsuite elements, the last one's counts remain.
                report.tests = a.value("tests").toInt();
                report.failures = a.value("failures").toInt();
                report.errors = a.value("errors").toInt();
            } else if (xml.name() == QLatin1String("testcase")) {
                report.caseNames << a.value("name").toString();
            } else if (xml.name() == QLatin1String("property") &&
                       a.value("name") == QLatin1String("stopped")) {
                report.stopped << a.value("value").toString();
            } else if (xml.name() == QLatin1String("system-out") && depth == 3) {
                report.suiteOutput = xml.readElementText();
                // readElementText consumes the closing tag, so the loop never sees that end
                // element; depth is lowered here instead.
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    // hasError also reports a document that ends before its elements close.
    report.wellFormed = !xml.hasError();
    return report;
}

}  // namespace testsupport

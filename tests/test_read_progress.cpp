// The texts of long reads: how far, how long still, how long it took, and the rate.

#include "readers/ReadProgress.h"

#include <QtTest>

// Checks the exact texts formatted for a read in progress, for a finished or partial read, and for
// the rate.
class ReadProgressTest : public QObject {
    Q_OBJECT

private slots:
    // done and total are byte counts and elapsed is the seconds so far; the time left is estimated
    // from the rate up to now.
    void progress_data() {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("text");
        // Nothing done gives no rate, so no time left is shown.
        QTest::newRow("nothing yet")
            << qint64(0) << qint64(196608) << 0.4 << "0%, 0 of 196,608 bytes";
        // 65,536 bytes in 15 s leaves 131,072 bytes, which at the same rate take 30 s, shown as
        // 0:30.
        QTest::newRow("a third, time left scaled")
            << qint64(65536) << qint64(196608) << 15.0 << "33%, 65,536 of 196,608 bytes, 0:30 left";
        // 64 bytes in 0.1 s is 640 bytes/s; the 262,080 bytes left take 409.5 s, rounded up to 410
        // s and shown as 6:50.
        QTest::newRow("over a minute left")
            << qint64(64) << qint64(262144) << 0.1 << "0%, 64 of 262,144 bytes, 6:50 left";
        // The 64 bytes left take a fraction of a second, rounded up to 0:01 instead of 0:00.
        QTest::newRow("last second rounds up") << qint64(196544) << qint64(196608) << 44.9
                                               << "99%, 196,544 of 196,608 bytes, 0:01 left";
        QTest::newRow("all in, nothing left to tell")
            << qint64(65536) << qint64(65536) << 15.0 << "100%, 65,536 of 65,536 bytes";
        // A zero total gives 0% and no division.
        QTest::newRow("no total") << qint64(0) << qint64(0) << 0.0 << "0%, 0 of 0 bytes";
    }

    void progress() {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, elapsed);
        QFETCH(QString, text);
        QCOMPARE(ReadProgressText(done, total, elapsed), text);
    }

    void done_data() {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Under a minute the time reads "44.80 seconds"; from a minute on it reads minutes and
        // seconds as "1:1.50", with no padding on the seconds.
        QTest::newRow("whole") << qint64(196608) << qint64(196608) << 44.8
                               << "196,608 bytes in 44.80 seconds";
        QTest::newRow("whole, over a minute")
            << qint64(262144) << qint64(262144) << 61.5 << "262,144 bytes in 1:1.50";
        // Fewer bytes than the total turns the text into a partial image.
        QTest::newRow("cancelled") << qint64(12288) << qint64(196608) << 10.2
                                   << "Partial image: 12,288 of 196,608 bytes in 10.20 seconds";
        QTest::newRow("ended with the 48-byte block")
            << qint64(4144) << qint64(131072) << 1.0
            << "Partial image: 4,144 of 131,072 bytes in 1.00 seconds";
        QTest::newRow("nothing read") << qint64(0) << qint64(196608) << 0.0
                                      << "Partial image: 0 of 196,608 bytes in 0.00 seconds";
    }

    void done() {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(ReadDoneText(done, total, seconds), text);
    }

    void rate() {
        // The rate is bytes divided by seconds, 12,288 / 2.0 = 6,144; zero seconds gives 0
        // bytes/s.
        QCOMPARE(ReadRateText(12288, 2.0), QStringLiteral("12,288 bytes, 6,144 bytes/s"));
        QCOMPARE(ReadRateText(0, 0.0), QStringLiteral("0 bytes, 0 bytes/s"));
    }
};

QTEST_GUILESS_MAIN(ReadProgressTest)
#include "test_read_progress.moc"

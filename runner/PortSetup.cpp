/*
 * Settles the port of a run and opens it. ResolvePortAndSpeed fills a missing port or speed from
 * the saved settings, and StableName and PortListing describe ports by device, stable link and USB
 * identity. WaitForPath blocks in a local event loop until a path appears or goes. OpenPrinterPort
 * ties these together: it waits for the port, opens the device and sends command 74, and on no
 * answer closes it and tries again every 250 ms until the printer answers, the deadline passes or
 * `stop` says so.
 */
#include "runner/PortSetup.h"

#include "link/Exchange.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "state/AppState.h"
#include "toolkit/PublishedPorts.h"
#include "toolkit/Toolkit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSerialPortInfo>
#include <QSettings>
#include <QTimer>

namespace runner {

void ResolvePortAndSpeed(RunOptions* options) {
    // Both were given on the command line, so the settings store is never opened.
    if (!options->port.isEmpty() && options->baud != 0) {
        return;
    }
    std::unique_ptr<QSettings> settings = OpenSettingsStore();
    const int speedIndex = LoadSettings(*settings);
    // The saved port is taken only when PortIndex falls inside PortNames; an index out of range
    // leaves the port empty.
    if (options->port.isEmpty() && PortIndex >= 0 && PortIndex < PortNames.size()) {
        options->port = PortNames.at(PortIndex);
    }
    if (options->baud == 0) {
        // A negative speed index falls back to DefaultSpeedIndex, and QList::value returns the
        // default entry when the index is past the end, so that case also yields the default
        // speed.
        options->baud = SpeedItems
                            .value(speedIndex >= 0 ? speedIndex : DefaultSpeedIndex,
                                   SpeedItems.at(DefaultSpeedIndex))
                            .toInt();
    }
}

QString StableName(const QString& port) {
    const QFileInfo info(port);
    // A link already keeps its name when the device comes back, so it is returned unchanged.
    if (info.isSymLink()) {
        return port;
    }
    // canonicalFilePath is empty for a path that does not exist, so an absent port has no stable
    // name.
    const QString device = info.canonicalFilePath();
    if (device.isEmpty()) {
        return {};
    }
    // The folders are searched in this order and the first link found wins: by-id, then by-path,
    // then the simulated printers' folder.
    for (const QString& folder :
         {QStringLiteral("/dev/serial/by-id"), QStringLiteral("/dev/serial/by-path"),
          toolkit::PublishedPortsDir()}) {
        const QString link = StableDeviceNames(folder).value(device);
        if (!link.isEmpty()) {
            return link;
        }
    }
    return {};
}

QString PortListing() {
    EnumSerialPorts();
    QHash<QString, QSerialPortInfo> infos;
    // Keyed by system location, so a port listed as a link can still be matched through its
    // canonical device below.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        infos.insert(info.systemLocation(), info);
    }
    QString text;
    for (const QString& port : PortNames) {
        const QSerialPortInfo info =
            infos.value(port, infos.value(QFileInfo(port).canonicalFilePath()));
        QStringList usb;
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            // Vendor and product are printed as four zero-padded hex digits: 0x403 and 0x6001 give
            // 0403:6001.
            usb << QStringLiteral("%1:%2")
                       .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                       .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        }
        for (const QString& part : {info.manufacturer(), info.description(), info.serialNumber()}) {
            if (!part.isEmpty()) {
                usb << part;
            }
        }
        // A port with no USB details that lives in the published folder is labelled as a simulated
        // printer.
        if (usb.isEmpty() && QFileInfo(port).absolutePath() == toolkit::PublishedPortsDir()) {
            usb << QStringLiteral("simulated printer");
        }
        const QString stable = StableName(port);
        const QString device = QFileInfo(port).canonicalFilePath();
        // The device column shows the resolved device, or the name as listed when it cannot be
        // resolved.
        text += (device.isEmpty() ? port : device) + QLatin1Char('\t') +
                (stable.isEmpty() ? QStringLiteral("-") : stable) + QLatin1Char('\t') +
                (usb.isEmpty() ? QStringLiteral("-") : usb.join(' ')) + QLatin1Char('\n');
    }
    return text;
}

bool WaitForPath(const QString& path, bool present, int timeoutMs,
                 const std::function<bool()>& stop) {
    auto reached = [&]() { return QFileInfo::exists(path) == present; };
    // Any negative timeout waits without limit.
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                          : QDeadlineTimer(std::chrono::milliseconds(timeoutMs)));
    // The folder's changes wake the wait at once; the timer covers folders that cannot be
    // watched and a link whose target comes or goes without the folder changing.
    QFileSystemWatcher watcher;
    watcher.addPath(QFileInfo(path).absolutePath());
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, &QEventLoop::quit);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(250);
    // The state is checked before `stop`, so a path already in the wanted state returns true even
    // when `stop` is set. Each loop.exec() lasts until the folder changes or the next 250 ms tick,
    // so the deadline can be overrun by up to one tick.
    while (!reached()) {
        if (stop() || deadline.hasExpired()) {
            return false;
        }
        loop.exec();
    }
    return true;
}

namespace {

// Command 74 answered: the printer is there and ready.
bool PrinterAnswers() {
    ExecFpCommand(74, QByteArray());
    return ExchangeAnswered() && !ExchangeFailed();
}

}  // namespace

bool OpenPrinterPort(SerialDevice& device, const RunOptions& options, int waitMs,
                     const std::function<bool()>& stop, QString* error) {
    // Set before either branch opens the device.
    BaudRate = options.baud;
    if (waitMs == 0) {
        // On failure `error` holds the device's own message, which is then rewritten with the port
        // name in front.
        if (!device.open(options.port, options.baud, error)) {
            *error = QStringLiteral("cannot open %1: %2").arg(options.port, *error);
            return false;
        }
        return true;
    }
    QDeadlineTimer deadline(waitMs < 0 ? QDeadlineTimer::Forever
                                       : QDeadlineTimer(std::chrono::milliseconds(waitMs)));
    auto remaining = [&]() {
        // -1 makes WaitForPath wait without limit. Otherwise this is the time left, which may be
        // 0; WaitForPath then gives up unless the port is already there.
        return deadline.isForever() ? -1 : static_cast<int>(deadline.remainingTime());
    };
    for (;;) {
        if (!WaitForPath(options.port, true, remaining(), stop)) {
            *error = stop() ? QStringLiteral("stopped while waiting for %1").arg(options.port)
                            : QStringLiteral("%1 did not appear").arg(options.port);
            return false;
        }
        QString openError;
        if (device.open(options.port, options.baud, &openError)) {
            // Connected is raised only for the readiness exchange and lowered again whatever its
            // outcome.
            Connected = true;
            const bool ready = PrinterAnswers();
            Connected = false;
            if (ready) {
                return true;
            }
            // A port that opens but does not answer is closed, so the next round opens it afresh.
            device.close();
            openError = QStringLiteral("the printer did not answer command 74");
        }
        // `stop` is asked again here, so a stop during the exchange is reported as a stop rather
        // than as the last open error.
        if (stop() || deadline.hasExpired()) {
            *error = stop() ? QStringLiteral("stopped while waiting for %1").arg(options.port)
                            : QStringLiteral("cannot open %1: %2").arg(options.port, openError);
            return false;
        }
        // Not ready yet: look again shortly (a port that exists but does not answer
        // changes nothing the folder would report).
        QEventLoop pause;
        QTimer::singleShot(250, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

}  // namespace runner

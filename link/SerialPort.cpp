/*
 * Keeps the port choice in global lists and indexes, and routes each port operation through
 * Port(). EnumSerialPorts fills PortNames and the two lists parallel to it, and ReadSettings maps
 * saved settings onto an index into those lists, so it must run after the enumeration, as
 * LoadSettings does. OpenPort opens PortNames[PortIndex]. WritePort and ReadPortByte trace what
 * crosses the line when ActiveLinkTrace is set.
 */
#include "link/SerialPort.h"

#include "link/LinkState.h"
#include "link/LinkTrace.h"
#include "link/SerialDevice.h"
#include "toolkit/PublishedPorts.h"
#include "toolkit/Settings.h"
#include "toolkit/Toolkit.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>
#include <algorithm>

QStringList PortNames;
QStringList PortStableNames;
QStringList PortDescriptions;
int PortIndex = 0;
int BaudRate = 9600;

const QStringList SpeedItems = {"1200",  "2400",  "4800",  "9600",
                                "19200", "38400", "57600", "115200"};

namespace {

// Not owned here; it must outlive its use through Port(), or be uninstalled with nullptr.
PortDevice* installedDevice = nullptr;

PortDevice& defaultDevice() {
    // Built on first use only, so while a device is installed from the start no SerialDevice is
    // created.
    static SerialDevice device;
    return device;
}

const QString SerialPortKey = QStringLiteral("SerialPort");
const QString BaudsKey = QStringLiteral("Bauds");
const QString SerialPortNameKey = QStringLiteral("SerialPortName");
const QString StableNamesFolder = QStringLiteral("/dev/serial/by-id");

// A stored value as a 32-bit integer; false when it is missing or of another type.
bool ReadInteger(QSettings& settings, const QString& key, int* value) {
    if (!settings.contains(key)) {
        return false;
    }
    const QVariant v = settings.value(key);
    bool ok = false;
    int result = 0;
    // Only integers and text are accepted: " 12 " trims to 12, while "12a", a floating value or a
    // boolean yields false and leaves *value unchanged.
    switch (v.metaType().id()) {
        case QMetaType::Int:
            result = v.toInt(&ok);
            break;
        case QMetaType::QString:
        case QMetaType::QByteArray:
            result = v.toString().trimmed().toInt(&ok, 10);
            break;
        default:
            ok = false;
            break;
    }
    if (ok) {
        *value = result;
    }
    return ok;
}

}  // namespace

void InstallPortDevice(PortDevice* device) {
    installedDevice = device;
}

PortDevice& Port() {
    return installedDevice ? *installedDevice : defaultDevice();
}

QStringList BuildPortList(QStringList machinePorts, const QStringList& publishedPorts) {
    // Only the machine's ports are sorted, as strings; published ports follow in their given
    // order, and duplicates are kept. Example: {"/dev/ttyUSB1", "/dev/ttyS0"} and {"/tmp/sim"}
    // give /dev/ttyS0, /dev/ttyUSB1, /tmp/sim.
    std::sort(machinePorts.begin(), machinePorts.end());
    QStringList ports = machinePorts + publishedPorts;
    if (ports.isEmpty()) {
        for (int k = 0; k <= 15; ++k) {
            ports << QStringLiteral("/dev/ttyS%1").arg(k);
        }
    }
    return ports;
}

void EnumSerialPorts() {
    QStringList machinePorts;
    QHash<QString, QString> descriptions;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        machinePorts << info.systemLocation();
        descriptions.insert(info.systemLocation(), info.description().trimmed());
    }
    PortNames = BuildPortList(machinePorts, toolkit::ListPublishedPorts());
    const QHash<QString, QString> stable = StableDeviceNames(StableNamesFolder);
    PortStableNames.clear();
    PortDescriptions.clear();
    // Both lists are rebuilt entry for entry, so index i means the same port in all three; a path
    // with no link or no description gets an empty string.
    for (const QString& path : PortNames) {
        PortStableNames << stable.value(path);
        PortDescriptions << descriptions.value(path);
    }
}

QHash<QString, QString> StableDeviceNames(const QString& folder) {
    QHash<QString, QString> names;
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo& link : links) {
        // Keyed by the resolved target, so a lookup matches only the device path itself. A broken
        // link resolves to empty and is skipped, and because the list is sorted by name, the first
        // link to a device wins.
        const QString device = link.canonicalFilePath();
        if (link.isSymLink() && !device.isEmpty() && !names.contains(device)) {
            names.insert(device, link.absoluteFilePath());
        }
    }
    return names;
}

QString PortListText(int i) {
    const QString path = PortNames.value(i);
    const QString stable = PortStableNames.value(i);
    // Example: /dev/ttyUSB0 with a link named usb-A gives "/dev/ttyUSB0  (usb-A)"; an index
    // outside the lists gives an empty text.
    const QString beside =
        !stable.isEmpty() ? QFileInfo(stable).fileName() : PortDescriptions.value(i);
    return beside.isEmpty() ? path : QStringLiteral("%1  (%2)").arg(path, beside);
}

QString SavedPortName(int i) {
    const QString stable = PortStableNames.value(i);
    return stable.isEmpty() ? PortNames.value(i) : stable;
}

QString PortRecordName(int i) {
    const QString stable = PortStableNames.value(i);
    return stable.isEmpty() || stable == PortNames.value(i)
               ? PortNames.value(i)
               : QStringLiteral("%1 (%2)").arg(PortNames.value(i), stable);
}

int FindPort(const QString& name) {
    if (name.isEmpty()) {
        return -1;
    }
    const int byPath = PortNames.indexOf(name);
    // A path match comes first, so a name equal to one entry's path and to another's stable link
    // picks the path.
    return byPath >= 0 ? byPath : PortStableNames.indexOf(name);
}

std::unique_ptr<QSettings> OpenSettingsStore() {
    return toolkit::OpenSettings();
}

int LoadSettings(QSettings& settings, int speedIndex) {
    EnumSerialPorts();
    return ReadSettings(settings, speedIndex);
}

int ReadSettings(QSettings& settings, int speedIndex) {
    settings.sync();
    int value = 0;
    if (ReadInteger(settings, SerialPortKey, &value)) {
        PortIndex = value;
        // The speed is read only after the port index: Bauds=5 returns 5, Bauds=-4 returns -1, and
        // Bauds=8 or more keeps the speedIndex passed in, 3 by default.
        if (ReadInteger(settings, BaudsKey, &value)) {
            if (value < static_cast<int>(SpeedItems.size())) {
                speedIndex = value < 0 ? -1 : value;
            }
        }
    }
    if (PortIndex >= PortNames.size()) {
        PortIndex = 0;
    }
    if (!settings.contains(SerialPortKey) && !settings.contains(SerialPortNameKey)) {
        // The first start: a simulated printer running now (./run starts one) is the
        // printer to talk to, not the first of the machine's own ports.
        const QStringList published = toolkit::ListPublishedPorts();
        for (int i = 0; i < PortNames.size(); ++i) {
            if (published.contains(PortNames[i])) {
                PortIndex = i;
                break;
            }
        }
    }
    // The device itself, where the list has it: a position picks another device once an
    // adapter has been added or removed.
    const int named = FindPort(settings.value(SerialPortNameKey).toString());
    if (named >= 0) {
        PortIndex = named;
    }
    return speedIndex;
}

void SaveSettings(QSettings& settings, int portSelection, int speedSelection) {
    settings.setValue(SerialPortKey, portSelection);
    settings.setValue(BaudsKey, speedSelection);
    const QString name = SavedPortName(portSelection);
    // For a selection of -1 or past the list the name is removed, so a stale name cannot override
    // the position on the next read.
    if (name.isEmpty()) {
        settings.remove(SerialPortNameKey);
    } else {
        settings.setValue(SerialPortNameKey, name);
    }
    settings.sync();
}

namespace {
std::uint64_t portOpenings = 0;
}  // namespace

bool OpenPort(int portSelection, const QString& speedText) {
    PortIndex = portSelection;
    // Both globals change before any check, so they hold the new choice even when opening fails or
    // the port is already open. A speed text that is not a number becomes 0 and is refused below.
    BaudRate = speedText.trimmed().toInt();
    if (PortIsOpen()) {
        return true;
    }
    if (PortIndex < 0 || PortIndex >= PortNames.size()) {
        toolkit::ShowError(
            QStringLiteral("No serial port selected. Choose a port and connect again."));
        return false;
    }
    if (BaudRate <= 0) {
        toolkit::ShowError(
            QStringLiteral("No line speed selected. Choose a speed and connect again."));
        return false;
    }
    QString reason;
    if (!Port().open(PortNames.at(PortIndex), BaudRate, &reason)) {
        // The device's reason goes only to the log; the operator sees the general message.
        qWarning("Can't open serial port %s: %s", qPrintable(PortNames.at(PortIndex)),
                 qPrintable(reason));
        toolkit::ShowError(QStringLiteral("Can't open serial port"));
        return false;
    }
    // Counted only after a successful open, so the count changes exactly when a new connection
    // begins.
    ++portOpenings;
    return true;
}

std::uint64_t PortOpenings() {
    return portOpenings;
}

void ClosePort() {
    Port().close();
}

bool PortIsOpen() {
    return Port().isOpen();
}

int PortBytesWaiting() {
    return Port().bytesWaiting();
}

bool WritePort() {
    if (!PortIsOpen()) {
        return true;
    }
    toolkit::tk().processEvents();
    // Input waiting now answers no request of this attempt (an answer that came after
    // its attempt gave up, the backlog of a printer that paused, line noise): dropped, so
    // that reception starts clean.
    if (ActiveLinkTrace) {
        // What is dropped is traced first: it is part of what came over the line.
        QByteArray waiting;
        std::uint8_t byte = 0;
        // Drains the bytes buffered so far into the trace; discardInput below also drops what the
        // driver still holds.
        while (Port().bytesWaiting() > 0 && Port().readByte(&byte)) {
            waiting += static_cast<char>(byte);
        }
        ActiveLinkTrace->dropped(waiting);
    }
    Port().discardInput();
    if (ActiveLinkTrace) {
        ActiveLinkTrace->sent(TxFrame, TxLength);
    }
    const std::int64_t start = toolkit::tk().monotonicNs();
    const bool shortWrite = Port().write(TxFrame, TxLength) != TxLength;
    // No answer can start before the request has crossed the line, even where the driver
    // lets go of the bytes sooner (a converter's own buffer, a pseudo-terminal).
    RequestGoneNs = std::max(toolkit::tk().monotonicNs(), start + LineTimeNs(TxLength, BaudRate));
    return shortWrite;
}

bool ReadPortByte(std::uint8_t* byte) {
    const bool read = Port().readByte(byte);
    if (read && ActiveLinkTrace) {
        ActiveLinkTrace->received(*byte);
    }
    return read;
}

PortWait WaitForPortData(std::int64_t timeoutNs) {
    return Port().waitForData(timeoutNs);
}

#pragma once

// The one serial port of the link: the list of ports, the chosen port and speed, the
// open device, and the raw operations the frame exchange uses.

#include "link/PortDevice.h"

#include <QHash>
#include <QStringList>
#include <cstdint>
#include <memory>

class QSettings;

// Names (device paths) of the ports found; refilled by EnumSerialPorts.
extern QStringList PortNames;
// For each entry of PortNames: the device's stable name where the system gives one (its
// link in /dev/serial/by-id/, which stays with a USB adapter whatever tty it becomes),
// else empty; and its description (an adapter's product name), else empty.
extern QStringList PortStableNames;
extern QStringList PortDescriptions;
// Index of the chosen port in PortNames and in the main window's port list; may be -1.
extern int PortIndex;
// Line speed in bit/s, taken from the speed list when the port is opened.
extern int BaudRate;

// Items of the speed list, in order; the settings store the index of the chosen one.
extern const QStringList SpeedItems;
constexpr int DefaultSpeedIndex = 3;  // "9600"

// The device behind the port. The application installs a real serial device; tests a
// scripted one. Installing does not take ownership; nullptr restores the default.
void InstallPortDevice(PortDevice* device);
PortDevice& Port();

// The machine's serial ports sorted by device name, then the published simulator ports;
// when both are empty, /dev/ttyS0 to /dev/ttyS15.
QStringList BuildPortList(QStringList machinePorts, const QStringList& publishedPorts);
void EnumSerialPorts();

// The links of a folder such as /dev/serial/by-id, as full paths, by the device each
// points to.
QHash<QString, QString> StableDeviceNames(const QString& folder);
// The port list's text for entry i of PortNames: its path, and beside it the name of its
// stable link, or else its description, so that two adapters can be told apart.
QString PortListText(int i);
// The name the settings keep for entry i: its stable name when it has one, else its path;
// empty for no entry.
QString SavedPortName(int i);
// The text a record names entry i by: its path, and its stable name in brackets when it
// has one ("/dev/ttyUSB0 (/dev/serial/by-id/usb-...)").
QString PortRecordName(int i);
// The entry of PortNames that `name` (a path or a stable name) stands for; -1 for none.
int FindPort(const QString& name);

// The store of the two settings: organisation "VORSKA", application "VORSKA Tarvik".
std::unique_ptr<QSettings> OpenSettingsStore();

// Enumerates the ports, then reads the saved settings (ReadSettings).
int LoadSettings(QSettings& settings, int speedIndex = DefaultSpeedIndex);
// Reads the saved port index into PortIndex and returns the speed list selection
// (-1 for none), starting from `speedIndex`. A missing value or one of the wrong type
// ends the reading; what was read before it stays. A port index past the end of
// PortNames becomes 0; a negative one stays and selects nothing. When the saved port's
// name (SavedPortName) is in PortNames, that entry is chosen, wherever it now stands. With
// no port saved at all (the first start), the first simulated printer's published port
// in PortNames is chosen, if there is one.
int ReadSettings(QSettings& settings, int speedIndex);
// Writes the two selections, and the name of the selected port beside its position
// (older settings files, with the position alone, still read as before); failures are
// not reported.
void SaveSettings(QSettings& settings, int portSelection, int speedSelection);

// Opens and configures the chosen port (index into PortNames, and the text of the chosen
// speed item). Reports a failure to the operator itself. True when the port is open;
// an already open port stays as it is.
bool OpenPort(int portSelection, const QString& speedText);
void ClosePort();
bool PortIsOpen();
// How many times a port has been opened since the start: what was read from the printer
// under one count is from the printer connected as long as the count stays.
std::uint64_t PortOpenings();

// Time `bytes` bytes take on a line at `baud` bit/s, 10 bit times each.
constexpr std::int64_t LineTimeNs(int bytes, int baud) {
    return baud > 0 ? std::int64_t(bytes) * 10 * 1000000000 / baud : 0;
}

// The raw operations of the exchange.
int PortBytesWaiting();
bool WritePort();  // writes TxFrame; true when fewer bytes than TxLength were written
bool ReadPortByte(std::uint8_t* byte);
PortWait WaitForPortData(std::int64_t timeoutNs);

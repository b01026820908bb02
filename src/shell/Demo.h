#pragma once
// The demonstration: the console against a simulated communicator, for trying it without a
// device. It runs in a program directory of its own (never the user's), made afresh at every
// start: the language files, three stored sample customers, a sample firmware file, and a
// simulator serving a device configuration of its own with a filled event log, whose
// pseudo-terminal is named in [Ports] and chosen as the console's port.

#include <QProcess>
#include <QString>

// talvo2-demo in the XDG data home (~/.local/share/talvo2-demo).
QString DemoProgramDir();

// The COM number the demonstration device is given.
inline constexpr int DemoPort = 97;

// Names of the demonstration's own files inside its program directory.
inline constexpr char DemoMarker[] = "Talvo2Demo.txt";      // says the directory is the demo's
inline constexpr char DemoDeviceImage[] = "Demo/device.tv2"; // the simulated device's tables
inline constexpr char DemoEventLog[] = "Demo/events.txt";    // its event log records
inline constexpr char DemoFirmware[] = "Demo/Talvo2-demo.hex";

// Makes dir a fresh demonstration directory, seeded from dataDir (see SeedProgramDir). A
// directory left by an earlier demonstration is replaced; any other directory that exists and
// is not empty is refused, so that no user data is ever removed. False with the reason in
// error, in the language of texts (English when null).
class TCatalogue;
bool PrepareDemoDir(const QString& dir, const QString& dataDir, QString& error, const TCatalogue* texts = nullptr);

// The simulator that plays the demonstration device. It stops with this object, and with the
// console however the console ends: the simulator ends when its parent dies and when its
// standard input (a pipe from the console) closes.
class TDemoDevice {
  public:
    TDemoDevice() = default;
    ~TDemoDevice();
    TDemoDevice(const TDemoDevice&) = delete;
    TDemoDevice& operator=(const TDemoDevice&) = delete;

    // Starts simProgram on the demonstration files of dir, then names its pseudo-terminal as
    // COM DemoPort in dir's Defaults.ini and chooses that port. False with the reason in error,
    // in the language of texts (English when null).
    bool Start(const QString& simProgram, const QString& dir, QString& error, const TCatalogue* texts = nullptr);
    void Stop();
    QString Device() const { return device_; }
    qint64 ProcessId() const { return process_.processId(); }

  private:
    QProcess process_;
    QString device_;
};

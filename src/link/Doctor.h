#pragma once
// The port check ("talvo2 doctor", and the check button of the serial-port dialog): what
// commonly keeps a serial port from working on this system, each finding with its fix.

#include "PortDiagnostics.h"
#include "SerialPort.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TCatalogue;

// Where the check learns about the system. Every member has the system's answer by default;
// tests replace the ones they need (a user outside a group, a program that is running).
struct TDoctorEnv {
    std::function<QString()> UserName;                         // the user running this program
    std::function<bool()> IsRoot;                              // root opens any port
    std::function<QStringList(const QString& user)> UserGroups; // groups of a new login (group database)
    std::function<QStringList()> ProcessGroups;                 // groups this session has
    std::function<QString(const QString& device)> DeviceGroup;  // the group owning a device
    std::function<bool(const QString& device)> Exists;
    // Opens and closes the device as the link does; the failure kind and its reason.
    std::function<TOpenFailure(const QString& device, QString& error)> TryOpen;
    std::function<QString(const QString& device)> Holders;      // who holds a busy device, in words
    std::function<QStringList()> Programs;                      // command names of running processes
    std::function<bool()> BrlttyInstalled;
    // The latency timer of the USB adapter behind a device (sysfs); none when not set.
    std::function<TAdapterLatency(const QString& device)> Latency;

    static TDoctorEnv System();
};

struct TDoctorFinding {
    // A problem keeps the port from working; other findings with a fix are advice (a slow
    // adapter still works).
    bool Problem = false;
    QString Text;
    QString Fix; // empty when there is nothing to do
};

// The group that owns serial ports on this system when no device tells otherwise.
inline constexpr char kSerialGroup[] = "dialout";

// Checks the port portName ("COM5") that opens device (empty when no device is assigned).
std::vector<TDoctorFinding> CheckPort(const QString& portName, const QString& device, const TDoctorEnv& env,
                                      const TCatalogue& catalogue);

bool HasProblem(const std::vector<TDoctorFinding>& findings);

// The findings as text, one a line, each fix indented on the line below.
QString DoctorReport(const std::vector<TDoctorFinding>& findings, const TCatalogue& catalogue);

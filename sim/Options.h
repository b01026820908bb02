#pragma once
// Command-line options of the simulator.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// What can go wrong on the line, on purpose.
enum class FaultKind { Silent, Cut, Drop, Corrupt, Truncate, WrongCode, Garbage, Late, Nak, Dup };

struct TFaultSpec {
    FaultKind Kind = FaultKind::Drop;
    double Probability = 1.0;
    // Strike only a request's first attempt: a repeat of a struck request goes through.
    bool Once = false;
};

struct TSimOptions {
    QString ImageFile; // configuration tables from this .tv2 image, else factory defaults
    QString DumpFile;  // configuration tables written back as a .tv2 image at exit
    QString LogRecordsFile;
    std::optional<int> LogNext;     // event log slot written next (0..255)
    std::optional<int> PlaySeconds; // answer to a play command; else the message's length
    bool Pace = false;              // 115200 bit/s 8N1 line timing
    int LatencyMs = 0;              // before every reply
    int LateMs = 8000;              // how late a "late" reply comes
    int RepeatGapMs = 0;            // the reply to a repeat of a late-answered request waits this long after it
    int DupGapMinMs = 5, DupGapMaxMs = 100; // a duplicated reply follows its original this much later
    std::vector<TFaultSpec> Faults;
    std::optional<uint16_t> FaultTable;
    uint32_t Seed = 1;
    QString TraceFile;
    bool Verbose = false;
    bool IgnoreStdin = false;
    QString FlashOut; // boot loader: the flashed image at the stop command
    int PingFrom = 1; // boot loader: answer pings from the Nth on
    // Boot loader: one block frame refused with 0xAA, or left unanswered (block, page; -1 none).
    int NakBlock = -1, NakPage = -1;
    int SilentBlock = -1, SilentPage = -1;
    bool Help = false;
    bool Version = false;
    QString Completion; // --completion SHELL: print the completion script
};

// Parses the arguments after the program name. On a usage error returns false and puts the
// reason in error.
bool ParseOptions(const QStringList& args, TSimOptions& options, QString& error);

QString UsageText();
// The bash completion script of the options.
QString CompletionScript();
QString FaultName(FaultKind kind);

#pragma once
// The simulator's main loop: takes request frames from the line, lets the device answer them,
// applies the configured faults and timing, and hands the line to the boot loader after the
// firmware-upgrade entry command.

#include "BootLoader.h"
#include "Device.h"
#include "Frame.h"
#include "Line.h"
#include "Options.h"

#include <cstdio>
#include <memory>
#include <random>
#include <utility>
#include <vector>

class TSimulator {
public:
    explicit TSimulator(const TSimOptions& options);
    ~TSimulator();
    // Runs until a stop; returns the exit status (0 fine, 1 a run-time failure, 2 bad input).
    int Run();

private:
    enum class Mode { Tables, BootLoader };

    bool Prepare(QString& error);
    void ServeTables(const QByteArray& bytes, int64_t readUs);
    void ServeBootLoader(const QByteArray& bytes, int64_t readUs);
    void Process(const TFrame& frame);
    void StartBootLoader();
    // Sends the duplicated replies that are due; the moment of the next one, or -1.
    int64_t SendDueDuplicates();
    // Whether a fault of this kind strikes the current reply.
    bool Strikes(FaultKind kind, bool repeat);
    uint32_t Dice(uint32_t below) { return uint32_t(rng_() % below); }

    void Trace(const char* direction, const QByteArray& bytes, const QString& note = {});
    void TraceNote(const QString& note);
    void Log(const QString& text);
    void Verbose(const QString& text);

    TSimOptions options_;
    TSimLine line_;
    TDevice device_;
    TFrameCollector collector_;
    Mode mode_ = Mode::Tables;
    std::unique_ptr<TBootLoader> bootLoader_;
    std::mt19937 rng_;
    FILE* trace_ = nullptr;

    // Fault bookkeeping: the last request and whether a fault struck its reply, so that a
    // repeat can be recognised; whether "silent" has struck.
    QByteArray lastBody_;
    bool lastStruck_ = false;
    bool lastLate_ = false; // the last reply was a late one
    bool silenced_ = false;
    bool cut_ = false; // "cut" has struck: nothing is answered any more
    // Replies that go out a second time, and when: the device serves on meanwhile.
    std::vector<std::pair<int64_t, QByteArray>> duplicates_;
};

// Reads an event log records file (see --help): 768 bytes of records and the slot after the
// last record given.
bool LoadLogRecords(const QString& path, std::array<uint8_t, Image::LogSize>& records, int& nextSlot,
                    QString& error);

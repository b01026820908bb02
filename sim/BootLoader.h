#pragma once
// The simulated device's boot loader: takes over the line after the firmware-upgrade entry
// command. The simulator's main loop feeds it the bytes received from the console and sends
// back whatever it returns, with the same pacing and latency as every other reply.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

struct TBootLoaderOptions {
    int PingFrom = 1;            // answer pings only from the Nth one on
    QString FlashOut;            // where the flashed 32 KB image is written at the stop command
    double NakProbability = 0.0; // injected status 0xAA (1.0 = always); pings are never refused
    uint32_t Seed = 1;
    // One block frame refused with 0xAA (NakBlock of NakPage), or taken with its reply lost
    // (SilentBlock of SilentPage); -1 for none.
    int NakBlock = -1, NakPage = -1;
    int SilentBlock = -1, SilentPage = -1;
    // Called with a line of text for the simulator's log (stderr) and trace.
    std::function<void(const QString&)> Log;
    // Monotonic milliseconds; a frame left half received for a while is dropped, as the
    // device's receive time-out does. The system's monotonic clock when empty.
    std::function<int64_t()> NowMs;
};

class TBootLoader {
public:
    explicit TBootLoader(const TBootLoaderOptions& options);
    ~TBootLoader();
    // Feeds received bytes; returns the bytes to send back (may be empty).
    QByteArray Feed(const QByteArray& received);
    // True after the stop command: the simulator goes back to its normal protocol.
    bool Finished() const;
    // The flash as programmed so far: 32768 bytes, 0xFF where nothing was written.
    QByteArray Flash() const;

private:
    struct Impl;
    Impl* d;
};

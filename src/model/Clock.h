#pragma once
// Time source of the link and the firmware loader. Tests inject a fake so that a "6 s"
// silent-device case runs in milliseconds.

#include <cstdint>

class TClock {
public:
    virtual ~TClock() = default;
    // Milliseconds on a monotonic scale.
    virtual int64_t NowMs() = 0;
    virtual void SleepMs(int ms) = 0;
};

class TSystemClock : public TClock {
public:
    int64_t NowMs() override;
    void SleepMs(int ms) override;
    static TSystemClock& Instance();
};

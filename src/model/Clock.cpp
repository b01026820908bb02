/*
 * Implements TClock with the steady clock in milliseconds and a blocking thread sleep; Instance
 * hands out one shared object.
 */
#include "Clock.h"

#include <chrono>
#include <thread>

int64_t TSystemClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TSystemClock::SleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TSystemClock& TSystemClock::Instance() {
    static TSystemClock clock;
    return clock;
}

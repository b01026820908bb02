// The simulator's request collector: any bytes from the console's side of the line. A frame it
// takes as good must be exactly the frame that its code and payload make.
#include "Frame.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFrameCollector collector;
    int64_t now = 0;
    for (size_t i = 0; i < size; ++i) {
        const std::optional<TFrame> frame = collector.Push(data[i], now += 87);
        if (frame && frame->Status == FrameStatus::Ok && BuildBody(frame->Code, frame->Payload) != frame->Body)
            OracleFailed(QStringLiteral("a frame taken as good that its code and payload do not make: ") +
                         QString::fromLatin1(HexLine(frame->Wire)));
    }
    (void)collector.TakeNoise();
    return 0;
}

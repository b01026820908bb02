// Image files: read, described field by field, and compared with a fresh image.
#include "FuzzSupport.h"
#include "ImageFields.h"
#include "ImageFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = WriteScratch(QStringLiteral("image.tv2"), bytes);
    // The initialised image is built once per process; each input reads into a copy, so no earlier
    // input changes the baseline used by the diff.
    static TConfigImage fresh = [] {
        TConfigImage image;
        InitConfigImage(image, "Number", "Message");
        return image;
    }();
    TConfigImage image = fresh;
    QString error;
    // A refusal must give a reason; a read image is only described and diffed, with the results
    // ignored.
    if (!ReadImageFile(path, image, error)) {
        if (error.isEmpty())
            OracleFailed(QStringLiteral("a refused image file without a reason"));
        return 0;
    }
    (void)DescribeImage(image);
    (void)DiffImages(fresh, image);
    return 0;
}

// Firmware files: any content, loaded as each board section and packed back.
#include "FuzzSupport.h"
#include "HexReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int section = Firmware::FirstSection + data[0] % (Firmware::LastSection - Firmware::FirstSection + 1);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString path = WriteScratch(QStringLiteral("firmware.hex"), bytes);
    FirmwareImage image;
    QString error;
    const FirmwareLoad load = LoadFirmwareFile(path, section, image, error);
    if (load == FirmwareLoad::Failed && error.isEmpty())
        OracleFailed(QStringLiteral("a failed load without a reason"));

    // The same bytes as plain records packed into a file of their own.
    QList<QByteArray> fileLines;
    if (PackFirmwareSection(fileLines, section, SplitFirmwareLines(bytes), error)) {
        QList<QByteArray> lines = fileLines;
        if (!ReadFirmwareSection(lines, section))
            OracleFailed(QStringLiteral("a packed section does not read back"));
        FirmwareImage packed;
        if (!LoadHexRecords(lines, packed, error))
            OracleFailed(QStringLiteral("packed records do not load: ") + error);
    }
    return 0;
}

// Defaults.ini: whatever the file holds, the settings read from it, written back and read
// again must be the same settings.
#include "FuzzSupport.h"
#include "Settings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The file is written under this directory, so it is the one read below.
    const QString dir = QDir(ScratchDir()).filePath(QStringLiteral("Language"));
    WriteScratch(QStringLiteral("Language/Defaults.ini"), bytes);
    TSettings first;
    ReadDefaults(dir, first);
    // Ports 0, 37, 74 and so on up to 222 are queried, seven in all, with the results ignored.
    for (int port = 0; port <= 256; port += 37)
        (void)ReadPortOverride(dir, port);
    QString error;
    // Both writes, with 0 and 2, must succeed before the file is read again.
    if (!WriteDefaults(dir, first, 0, &error) || !WriteDefaults(dir, first, 2, &error))
        OracleFailed(QStringLiteral("writing the settings back failed: ") + error);
    TSettings again;
    ReadDefaults(dir, again);
    // Port, attempts and language read back must equal those first read.
    if (again.ComPort != first.ComPort || again.Attempts != first.Attempts ||
        again.CurrentLanguage != first.CurrentLanguage)
        OracleFailed(QStringLiteral("read back %1/%2/\"%3\" after writing %4/%5/\"%6\"")
                         .arg(again.ComPort)
                         .arg(again.Attempts)
                         .arg(again.CurrentLanguage)
                         .arg(first.ComPort)
                         .arg(first.Attempts)
                         .arg(first.CurrentLanguage));
    return 0;
}

// Language files, with an oracle: every line that gives a number keeps its text.
#include "Catalogue.h"
#include "FuzzSupport.h"
#include "TextCodec.h"

#include <QHash>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    WriteScratch(QStringLiteral("Lang/Fuzz/Fuzz.ln2"), bytes);
    TCatalogue catalogue;
    catalogue.LoadLanguage(QDir(ScratchDir()).filePath(QStringLiteral("Lang")), QStringLiteral("Fuzz"));

    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QMultiHash<int, QString> given;
    for (const QByteArray& raw : SplitLines(bytes)) {
        const QString line = FromAnsi(raw);
        const qsizetype eq = line.indexOf('=');
        bool ok = false;
        const int n = eq < 0 ? 0 : line.left(eq).trimmed().toInt(&ok, 10);
        if (ok && n > 0)
            given.insert(n, line.mid(eq + 1));
    }
    for (const int n : given.uniqueKeys()) {
        const QStringList texts = given.values(n);
        const QString text = catalogue.LangText(n);
        // A number given once keeps its text; of a number given more than once one text is
        // taken (an empty one leaves the number to English, absent here).
        if (texts.size() == 1 ? text != texts[0] : !text.isEmpty() && !texts.contains(text))
            OracleFailed(QStringLiteral("text %1 is \"%2\"").arg(n).arg(text));
    }
    if (!catalogue.LangText(0).isEmpty() || !catalogue.LangText(-1).isEmpty())
        OracleFailed(QStringLiteral("a text for a number below 1"));
    return 0;
}

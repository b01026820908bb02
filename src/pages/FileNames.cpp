/*
 * Builds suggested file names from visible text: forbidden and control characters become "_",
 * blanks collapse, dots and blanks are trimmed, and the suggestions join a name with a code or a
 * date first and then add an extension.
 */
#include "FileNames.h"

QString FileNameFromText(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += '_';
        else
            out += c;
    }
    out = out.simplified();
    while (!out.isEmpty() && (out.front() == '.' || out.front() == ' '))
        out.remove(0, 1);
    while (!out.isEmpty() && (out.back() == '.' || out.back() == ' '))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("customer") : out;
}

QString ExportFileSuggestion(const QString& name, const QString& code) {
    const QString trimmedCode = code.trimmed();
    // A blank code leaves just the name, so no dangling " - " is left at the end.
    return FileNameFromText(trimmedCode.isEmpty() ? name : name.trimmed() + " - " + trimmedCode) + ".tv2";
}

QString EventLogFileSuggestion(const QString& name, const QDate& date) {
    return FileNameFromText(name.trimmed() + " - " + date.toString(Qt::ISODate)) + ".txt";
}

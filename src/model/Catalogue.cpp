#include "Catalogue.h"
#include "Settings.h"

#include "PathCase.h"
#include "RegularFile.h"
#include "TextCodec.h"
#include "UiHost.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QVariant>
#include <algorithm>

namespace {

// No language file comes anywhere near this; a bigger one is refused rather than read.
constexpr qint64 kMaxLanguageBytes = 16 * 1024 * 1024;

bool lessNoCase(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// The number before the first "=" of a line, when it reads as an integer.
bool lineNumber(const QString& line, int& number) {
    const int eq = int(line.indexOf('='));
    if (eq < 0)
        return false;
    bool ok = false;
    number = line.left(eq).trimmed().toInt(&ok, 10);
    return ok;
}

// Reads a language file into its lines: a line ends at CR, LF or CR LF, and a zero byte ends
// the text. False with a reason when the file cannot be read.
bool readLines(const QString& path, QStringList& lines, QString& error) {
    QFile file;
    if (!OpenRegularFileNamed(file, path, error, QStringLiteral("language file")))
        return false;
    if (file.size() > kMaxLanguageBytes) {
        error = QStringLiteral("The language file %1 is too large.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot read the language file %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    const qsizetype zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    for (const QByteArray& line : SplitLines(data))
        lines.append(FromAnsi(line));
    return true;
}

// The texts of a file's lines by number. A line gives a number when it has "=" and the part
// before the first "=", blanks trimmed, reads as an integer above 0, whatever its padding and
// wherever it stands in the file. When a number occurs more than once, the line that comes
// first in case-insensitive order gives the text.
QHash<int, QString> buildIndex(QStringList lines) {
    std::stable_sort(lines.begin(), lines.end(), lessNoCase);
    QHash<int, QString> texts;
    texts.reserve(lines.size());
    for (const QString& line : lines) {
        int number = 0;
        if (lineNumber(line, number) && number > 0 && !texts.contains(number))
            texts.insert(number, line.mid(line.indexOf('=') + 1));
    }
    return texts;
}

} // namespace

QString TCatalogue::LanguageFile(const QString& languageDir, const QString& name) {
    // Never outside the Language folder: a name that is no plain folder name means English.
    const QString folder = IsLanguageName(name) ? name : QStringLiteral("English");
    return ResolvePathCase(QDir(languageDir).filePath(folder + '/' + folder + ".ln2"));
}

bool TCatalogue::LoadLanguage(const QString& languageDir, const QString& name, TUiHost* ui) {
    auto report = [ui](const QString& error) {
        if (ui)
            ui->MsgBox(error, MsgKind::Warning, MsgButtons::Ok);
    };
    QString error;

    QStringList lines;
    const bool selectedRead = readLines(LanguageFile(languageDir, name), lines, error);
    if (!selectedRead) {
        lines.clear();
        report(error);
    }
    selected_ = buildIndex(lines);

    lines.clear();
    const bool englishRead = readLines(LanguageFile(languageDir, "English"), lines, error);
    if (!englishRead) {
        lines.clear();
        report(error);
    }
    english_ = buildIndex(lines);

    refreshCachedTexts();
    return selectedRead && englishRead;
}

QString TCatalogue::LangText(int number) const {
    if (number <= 0)
        return {};
    QString text = selected_.value(number);
    if (text.isEmpty())
        text = english_.value(number);
    return text;
}

void TCatalogue::refreshCachedTexts() {
    Yes = LangText(6);
    No = LangText(7);
    Ok = LangText(8);
    CancelHint = LangText(9);
    ButtonHint = LangText(10);
    ConfirmTitle = LangText(11);
    WarningTitle = LangText(12);
    ErrorTitle = LangText(13);
    GetHint = LangText(40);
    SetHint = LangText(41);
    SelectAllHint = LangText(42);
    InvertHint = LangText(43);
}

int IndexOfFirstContaining(const QStringList& list, const QString& text) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].contains(text, Qt::CaseSensitive))
            return i;
    return -1;
}

void ApplyWindowMenuTexts(QObject* window, const TCatalogue& catalogue) {
    if (!window)
        return;
    const QStringList texts = {catalogue.LangText(19), catalogue.LangText(20), catalogue.LangText(21),
                               catalogue.LangText(22), catalogue.LangText(23), catalogue.LangText(18)};
    window->setProperty("windowMenuTexts", texts);
}

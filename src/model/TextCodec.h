#pragma once
// Texts inside the image, the export file and the language files are Windows-1252 bytes.
// They become QString only at the boundary to the user interface.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

QString FromAnsi(const QByteArray& bytes);
// Characters that Windows-1252 cannot hold become '?'.
QByteArray ToAnsi(const QString& text);

// True when Windows-1252 holds the character as one byte that reads back as the same
// character. A text of such characters is stored as exactly one byte per character.
bool IsAnsiCharacter(char32_t c);

// What a text field takes of a text the user typed, pasted or dropped. Each character passes
// the field's rule first (kept, mapped to another character, or refused: a null QChar); a
// character the rule lets through but Windows-1252 cannot hold is refused too; of what is left
// only `room` characters are kept.
struct TTextFit {
    QString Kept;
    QStringList Refused;     // refused by the field's rule, each once, in the order met
    QStringList NotStorable; // without a Windows-1252 byte, each once, in the order met
    qsizetype Cut = 0;       // acceptable characters that found no room
    qsizetype Given = 0;     // characters given (a character outside the 16-bit range counts one)
    bool Lost() const { return !Refused.isEmpty() || !NotStorable.isEmpty() || Cut > 0; }
};
TTextFit FitText(const QString& text, qsizetype room, const std::function<QChar(QChar)>& rule = {});

// The lines of a text file: a line ends at a carriage return, a line feed or the pair of them.
QList<QByteArray> SplitLines(const QByteArray& data);

#pragma once
// What a text field takes of a typed or pasted character: each rule keeps it, maps it to
// another character, or refuses it. The fields apply a rule to the user's keys only; text the
// program sets is never filtered.

#include <QChar>
#include <QString>
#include <functional>

// Maps one typed or pasted character: the character to insert, or a null QChar to refuse it.
using TKeyRule = std::function<QChar(QChar)>;

namespace KeyRules {
// Digits only ("0".."9").
QChar Digit(QChar c);
// Digits and "," (a pause in a dialling number).
QChar DialDigit(QChar c);
// Hexadecimal digits, letters turned to upper case.
QChar HexDigit(QChar c);
// A Contact-ID event code: upper case, "0" typed becomes "A", then "1".."9" and "A".."F".
QChar ContactIdDigit(QChar c);
// A SIA event code: letters, turned to upper case.
QChar SiaLetter(QChar c);
// Applies a rule to a whole text (refused characters dropped).
QString Apply(const TKeyRule& rule, const QString& text);
} // namespace KeyRules

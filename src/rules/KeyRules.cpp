/*
 * Character filters for text fields, plus Apply, which runs one filter over a whole string and
 * drops refused characters.
 */
#include "KeyRules.h"

namespace KeyRules {
QChar Digit(QChar c) {
    return c >= u'0' && c <= u'9' ? c : QChar();
}

QChar DialDigit(QChar c) {
    return c == u',' ? c : Digit(c);
}

QChar HexDigit(QChar c) {
    c = c.toUpper();
    return Digit(c).isNull() && !(c >= u'A' && c <= u'F') ? QChar() : c;
}

QChar ContactIdDigit(QChar c) {
    c = c.toUpper();
    // Maps "0" before the range test, so this rule never returns "0".
    if (c == u'0')
        return QChar(u'A');
    return (c >= u'1' && c <= u'9') || (c >= u'A' && c <= u'F') ? c : QChar();
}

QChar SiaLetter(QChar c) {
    c = c.toUpper();
    return c >= u'A' && c <= u'Z' ? c : QChar();
}

QString Apply(const TKeyRule& rule, const QString& text) {
    // An empty std::function means no filtering, so the text is returned unchanged.
    if (!rule)
        return text;
    QString kept;
    for (QChar c : text) {
        const QChar mapped = rule(c);
        if (!mapped.isNull())
            kept.append(mapped);
    }
    return kept;
}
} // namespace KeyRules

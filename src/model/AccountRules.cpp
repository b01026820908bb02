/*
 * Turns customer codes and names into their stored form and says why a code cannot be stored as
 * typed. CleanCustomerCode and CleanCustomerName repair the text without asking and report through
 * *changed. CustomerCodeProblem names the first bad character before any excess length, and
 * accepts lower case and short codes, which cleaning only converts or pads.
 */
#include "AccountRules.h"

#include "ConfigImage.h"
#include "Helpers.h"

bool IsCustomerCodeChar(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

QString CleanCustomerCode(const QString& text, bool* changed) {
    QString digits;
    for (QChar c : text)
        if (IsCustomerCodeChar(c) && digits.size() < Account::CodeLength)
            digits += c.toUpper();
    const QString code = PadLeft(digits, Account::CodeLength, u'0');
    if (changed)
        *changed = code != text;
    return code;
}

QString CustomerCodeProblem(const QString& text) {
    for (QChar c : text)
        if (!IsCustomerCodeChar(c))
            return QStringLiteral("the customer code \"%1\" holds \"%2\"; a code has only the "
                                  "hexadecimal digits 0-9 and A-F")
                .arg(text, QString(c));
    if (text.size() > Account::CodeLength)
        return QStringLiteral("the customer code \"%1\" has %2 digits; a code has at most %3")
            .arg(text)
            .arg(text.size())
            .arg(Account::CodeLength);
    return {};
}

QString CutToCapacity(const QString& text, int capacity, bool* cut) {
    const bool longer = text.size() > capacity;
    if (cut)
        *cut = longer;
    return longer ? text.left(capacity) : text;
}

QString CleanCustomerName(const QString& text, bool* changed) {
    QString name;
    name.reserve(text.size());
    for (QChar c : text)
        if (!IsNameBracket(c) && c != QChar(0)) // the character 0 would end the name elsewhere
            name += c;
    // The cut comes after filtering, so removed brackets do not use up capacity.
    name = CutToCapacity(name, Image::NomeCapacity);
    if (changed)
        *changed = name != text;
    return name;
}

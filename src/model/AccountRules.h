#pragma once
// What a customer's account fields may hold. The account form applies these rules per key and
// on OK; the command-line tool and Import apply them to codes and names that arrive whole.

#include <QString>

namespace Account {
constexpr int CodeLength = 10; // a stored code is exactly this many upper-case hex digits
}

// The code as it is stored: letters in upper case, every character that is not a hexadecimal
// digit dropped, at most 10 digits kept, padded on the left with "0" to 10. *changed tells
// whether the result differs from the text given (padding and upper case included).
QString CleanCustomerCode(const QString& text, bool* changed = nullptr);

// Why a code cannot be stored as given without guessing: empty when the text holds only
// hexadecimal digits (either case, padding still to come) and at most 10 of them.
QString CustomerCodeProblem(const QString& text);

// True for a character the code field takes (0-9, A-F, a-f).
bool IsCustomerCodeChar(QChar c);

// The name as it is stored: "[" and "]" dropped (the tab caption "name - [code]" relies on
// the name holding neither), cut to the name's capacity. *changed as above.
QString CleanCustomerName(const QString& text, bool* changed = nullptr);

// True for a character the name field refuses.
inline bool IsNameBracket(QChar c) { return c == u'[' || c == u']'; }

// The text cut to capacity characters; *cut tells whether anything was dropped.
QString CutToCapacity(const QString& text, int capacity, bool* cut = nullptr);

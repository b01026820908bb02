#pragma once
// Qt's own texts (standard buttons, the file dialogs, system error texts) in the language the
// console shows, from the translations the system installs for Qt.

#include <QString>

// The locale code of a language of the console ("Italiano" -> "it"); empty when unknown.
QString LocaleOfLanguage(const QString& languageName);

// Replaces Qt's translations with those of the language (none for English or an unknown
// language) and makes its locale the default, so that dates read in that language. True when a translation was found and installed.
bool ApplyQtTranslations(const QString& languageName);

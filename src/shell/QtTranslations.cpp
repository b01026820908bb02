/*
 * Maps a console language name to a locale code, then sets Qt's default locale and installs Qt's
 * qtbase translation for it. At most one translator is installed at a time; it is held in a
 * function-static pointer and removed before each new choice.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

QString LocaleOfLanguage(const QString& languageName) {
    static const std::pair<const char*, const char*> kLanguages[] = {
        {"english", "en"}, {"italiano", "it"}, {"deutsch", "de"},   {"français", "fr"}, {"francais", "fr"},
        {"español", "es"}, {"espanol", "es"},  {"português", "pt"}, {"portugues", "pt"}, {"nederlands", "nl"},
        {"polski", "pl"},
    };
    // The name is trimmed and lowercased, so " Italiano " matches "italiano" and gives "it";
    // accented and plain spellings are both listed.
    const QString name = languageName.trimmed().toLower();
    for (const auto& [language, code] : kLanguages)
        if (name == QString::fromUtf8(language))
            return QString::fromLatin1(code);
    return {};
}

bool ApplyQtTranslations(const QString& languageName) {
    // The static outlives each call, and removing it first means a switch to English or an unknown
    // language leaves no old translation behind.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QString code = LocaleOfLanguage(languageName);
    // Dates, day and month names follow the chosen language too. English keeps the system's
    // English (the user's date order) and is British English elsewhere; a language the
    // console does not know leaves the system's locale.
    if (code == QLatin1String("en"))
        QLocale::setDefault(QLocale::system().language() == QLocale::English ? QLocale::system()
                                                                              : QLocale(QLocale::English, QLocale::UnitedKingdom));
    else if (!code.isEmpty())
        QLocale::setDefault(QLocale(code));
    else
        QLocale::setDefault(QLocale::system());
    // English and unknown languages return false only after their locale has been set.
    if (code.isEmpty() || code == QLatin1String("en"))
        return false;
    auto translator = std::make_unique<QTranslator>();
    // The loader looks for a qtbase file for the locale, using "_" as the separator, in Qt's
    // translations directory; if none loads, nothing stays installed.
    if (!translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // Ownership moves into the static only after installing, so the translator lives until the
    // next call removes it.
    installed = std::move(translator);
    return true;
}

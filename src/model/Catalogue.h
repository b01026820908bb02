#pragma once
// The text catalogue: every user-visible text by number, from the selected language with
// English as the fallback.

#include <QString>
#include <QStringList>

class TUiHost;

class TCatalogue {
public:
    // Fills the catalogue from LanguageDir/name/name.ln2 and LanguageDir/English/English.ln2,
    // then refreshes the cached texts. Errors are shown through ui (warning box) when given.
    void LoadLanguage(const QString& languageDir, const QString& name, TUiHost* ui = nullptr);
    QString LangText(int number) const;

    // Cached texts, refreshed by every load.
    QString Yes, No, Ok, CancelHint, ButtonHint, ConfirmTitle, WarningTitle, ErrorTitle;
    QString GetHint, SetHint, SelectAllHint, InvertHint;

private:
    QStringList selectedLines_, selectedIndex_, englishLines_, englishIndex_;
};

// Index of the first entry of list that contains text (case-sensitive); -1 when none does.
int IndexOfFirstContaining(const QStringList& list, const QString& text);

#pragma once
// The text catalogue: every user-visible text by number, from the selected language with
// English as the fallback.

#include <QHash>
#include <QString>
#include <QStringList>

class QObject;
class TUiHost;

class TCatalogue {
  public:
    // Fills the catalogue from LanguageDir/name/name.ln2 and LanguageDir/English/English.ln2,
    // then refreshes the cached texts. A file that cannot be read is reported through ui
    // (warning box) when one is given, and the load goes on with the other file, so that a
    // missing language still shows the English texts and a missing English file still shows
    // the selected ones. Returns true when both files were read.
    bool LoadLanguage(const QString& languageDir, const QString& name, TUiHost* ui = nullptr);

    // The text with that number: the selected language's, else English, else empty.
    QString LangText(int number) const;

    // Path of the file of a language: LanguageDir/name/name.ln2, found without regard to
    // letter case.
    static QString LanguageFile(const QString& languageDir, const QString& name);

    // Cached texts, refreshed by every load: 6 Yes, 7 No, 8 OK, 9 Cancel hint, 10 button hint
    // of the port and firmware dialogs, 11 / 12 / 13 titles of confirmation, warning and error
    // boxes, 40 Get, 41 Set, 42 select all, 43 invert selection.
    QString Yes, No, Ok, CancelHint, ButtonHint, ConfirmTitle, WarningTitle, ErrorTitle;
    QString GetHint, SetHint, SelectAllHint, InvertHint;

  private:
    // Text by number, of the selected language and of English.
    QHash<int, QString> selected_, english_;

    void refreshCachedTexts();
};

// Index of the first entry of list that contains text (case-sensitive); -1 when none does.
int IndexOfFirstContaining(const QStringList& list, const QString& text);

// Gives the six commands of a window's own menu their catalogue captions: restore 19, move 20,
// size 21, minimise 22, maximise 23, close 18. On this platform the window manager draws that
// menu itself, so the texts are only kept on the window (property "windowMenuTexts", in that
// order) and have no visible effect.
void ApplyWindowMenuTexts(QObject* window, const TCatalogue& catalogue);

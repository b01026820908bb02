#pragma once
// Process-wide state of the console, held in one explicit object. The running program has
// one; tests make their own.

#include "Catalogue.h"
#include "ConfigImage.h"
#include "Settings.h"

#include <QDir>
#include <QString>
#include <memory>
#include <vector>

class TUiHost;

struct TAppState {
    QString ProgramDir;
    QString DataDir() const { return QDir(ProgramDir).filePath("Data"); }
    QString LanguageDir() const { return QDir(ProgramDir).filePath("Language"); }

    TSettings Settings;
    TCatalogue Catalogue;
    QString LangText(int number) const { return Catalogue.LangText(number); }

    // One image per customer tab; never empty while the main window exists.
    std::vector<std::unique_ptr<TConfigImage>> OpenImages;
    TConfigImage* CurrentImage = nullptr;

    bool LinkBusy = false;
    bool UiUpdating = false;
    QString ErrorText;
    QString ProgressCaption;

    TUiHost* Ui = nullptr;
};

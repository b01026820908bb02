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

    // The image of each customer tab, in tab order, and the active customer's: views of the
    // customer documents that the main window owns. OpenImages is never empty while the main
    // window exists.
    std::vector<TConfigImage*> OpenImages;
    TConfigImage* CurrentImage = nullptr;

    bool LinkBusy = false;
    bool UiUpdating = false;
    QString ErrorText;
    QString ProgressCaption;

    TUiHost* Ui = nullptr;
};

#pragma once
// File -> Print... and File -> Export as PDF...: the active customer's configuration sheet,
// printed after a preview or written as a PDF file. A small dialog asks first whether the user
// code is printed (the installer code never is). Each dialog has a test seam.

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QPrintPreviewDialog;
class TCatalogue;
class TfrmMain;
struct TSheetOptions;

class TSheetCommands : public QObject {
    Q_OBJECT
public:
    // Lives as long as the window, as its child.
    explicit TSheetCommands(TfrmMain& window);

    // Options, then the print preview, from which the installer prints.
    void Print();
    // Options, then a file name, then the PDF. False when cancelled or failed (shown).
    bool ExportPdf();

    // Test seams: the next answers of the options dialog (nullopt = Cancel, else "include the
    // user code"), the next PDF file names ("" = Cancel), and how the preview is run (exec).
    std::deque<std::optional<bool>> NextOptions;
    std::deque<QString> NextFileNames;
    std::function<void(QPrintPreviewDialog&)> RunPreview;

private:
    TfrmMain& window_;
    std::optional<TSheetOptions> askOptions();
    bool ready();
};

// Adds the two items to the File menu (object names Stampa1 and EsportaPdf1) and their
// commands; the window's SetCaptions names them.
void AddSheetItems(TfrmMain& window, QMenu* fileMenu);
// Names the two items in the catalogue's language, each with a mnemonic that no other item of
// the menu uses yet (the menu's own items keep theirs).
void SetSheetItemTexts(QMenu* fileMenu, const TCatalogue& texts);
// The commands object of a window (null before AddSheetItems).
TSheetCommands* SheetCommandsOf(TfrmMain& window);

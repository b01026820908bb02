/*
 * Adds two File-menu commands to the main window: printing the current customer's configuration
 * sheet through a print preview, and exporting it as a PDF. A TSheetCommands object carries both;
 * it is a child of the window and is found again by its object name. Each command first checks
 * that the window is ready, which also flushes the open page into the current image. It then asks
 * for the options and paints or writes a copy of that image. Filled test queues stand in for the
 * options dialog and the save dialog. The menu items are added without text and named later, with
 * mnemonics chosen to avoid those of the other items.
 */
#include "SheetPrint.h"

#include "ConfigSheet.h"
#include "MainWindow.h"
#include "Workspace.h"

#include "AppState.h"
#include "Catalogue.h"
#include "UiHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Returns the catalogue text for the number, or the English fallback when the catalogue has none.
QString Text(const TAppState& s, int number, const char* fallback) {
    const QString t = s.LangText(number);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

// A file name out of the customer's name and code, without characters that file systems refuse.
QString SuggestedName(const TConfigImage& image) {
    QString name = image.Nome().trimmed() + " " + image.Codice().trimmed();
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    // Path separators, wildcards, quotes, angle brackets, pipes and control characters become
    // underscores. Name "A/B" with code "7" gives "A_B 7.pdf"; a blank name and code give
    // sheet.pdf.
    for (QChar& c : name)
        if (bad.contains(c) || c.unicode() < 32)
            c = QLatin1Char('_');
    return name.trimmed().isEmpty() ? QStringLiteral("sheet.pdf") : name.trimmed() + ".pdf";
}
} // namespace

TSheetCommands::TSheetCommands(TfrmMain& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("SheetCommands"));
    // By default the preview runs modally; tests replace RunPreview so that it does not block.
    RunPreview = [](QPrintPreviewDialog& d) { d.exec(); };
}

bool TSheetCommands::ready() {
    TAppState& s = window_.State();
    // No sheet is made without a current customer, or while the link is busy or the UI is
    // updating.
    if (!s.CurrentImage || s.LinkBusy || s.UiUpdating)
        return false;
    // What the open page still holds goes into the image first; the same page is shown again.
    TWorkspace* ws = window_.Workspace();
    if (ws && ws->CurrentPage() && !ws->LogoShown()) {
        // Closing the page writes its edits back into the image. The selected node is read first
        // so that the same page reopens.
        const int node = ws->SelectedNode();
        ws->ClosePage();
        ws->ShowPage(node);
    }
    return true;
}

std::optional<TSheetOptions> TSheetCommands::askOptions() {
    TSheetOptions options;
    // A queued answer is used and removed without showing any dialog. nullopt acts as Cancel, and
    // a bool sets the user-code choice.
    if (!NextOptions.empty()) {
        const std::optional<bool> answer = NextOptions.front();
        NextOptions.pop_front();
        if (!answer)
            return std::nullopt;
        options.IncludeUserCode = *answer;
        return options;
    }
    const TAppState& s = window_.State();
    QDialog dialog(&window_);
    dialog.setObjectName(QStringLiteral("frmSheetOptions"));
    dialog.setWindowTitle(Text(s, 880, "Configuration sheet"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* note = new QLabel(Text(s, 902, "The installer code is never printed."), &dialog);
    note->setWordWrap(true);
    note->setAccessibleName(note->text());
    layout->addWidget(note);
    auto* user = new QCheckBox(Text(s, 888, "Include the user code"), &dialog);
    user->setObjectName(QStringLiteral("CBUserCode"));
    user->setAccessibleName(user->text());
    layout->addWidget(user);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(Text(s, 8, "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(s, 9, "Cancel"));
    for (QAbstractButton* b : buttons->buttons())
        b->setAccessibleName(b->text());
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(380);
    // Anything but OK, including closing the window, cancels.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    options.IncludeUserCode = user->isChecked();
    return options;
}

void TSheetCommands::Print() {
    if (!ready())
        return;
    const std::optional<TSheetOptions> options = askOptions();
    if (!options)
        return;
    TAppState& s = window_.State();
    QPrinter printer(QPrinter::HighResolution);
    // A4 portrait, with 15 mm margins on the left, top and right and 12 mm at the bottom.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 12),
                                      QPageLayout::Millimeter));
    printer.setDocName(Text(s, 880, "Configuration sheet") + " - " + s.CurrentImage->Nome());
    // The copy gives every repaint of the preview the same fixed image.
    const TConfigImage image = *s.CurrentImage;
    QPrintPreviewDialog preview(&printer, &window_);
    preview.setObjectName(QStringLiteral("frmSheetPreview"));
    preview.setWindowTitle(Text(s, 880, "Configuration sheet") + " - " + image.Nome());
    preview.resize(window_.size() * 0.9);
    // The lambda captures locals by reference. The preview and its connection end with this
    // function, after RunPreview returns. A result of 0 from PaintConfigSheet is reported along
    // with its error text.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* p) {
        QString error;
        if (PaintConfigSheet(*p, s.Catalogue, image, *options, &error) == 0 && s.Ui)
            s.Ui->MsgBox(Text(s, 900, "The configuration sheet could not be written: %1").arg(error), MsgKind::Error,
                         MsgButtons::Ok);
    });
    RunPreview(preview);
}

bool TSheetCommands::ExportPdf() {
    if (!ready())
        return false;
    const std::optional<TSheetOptions> options = askOptions();
    if (!options)
        return false;
    TAppState& s = window_.State();
    const TConfigImage image = *s.CurrentImage;
    QString name;
    // Queued file names stand in for the save dialog; an empty one means Cancel.
    if (!NextFileNames.empty()) {
        name = NextFileNames.front();
        NextFileNames.pop_front();
    } else {
        // The save dialog opens in the settings' file folder, or in the home folder when none is
        // set, with the suggested name.
        const QString folder = s.Settings.FileFolder.isEmpty() ? QDir::homePath() : s.Settings.FileFolder;
        name = QFileDialog::getSaveFileName(&window_, Text(s, 898, "Export as PDF"),
                                            QDir(folder).filePath(SuggestedName(image)),
                                            Text(s, 899, "PDF files") + " (*.pdf)");
    }
    if (name.isEmpty())
        return false;
    // For example, "sheet" becomes "sheet.pdf", while "Sheet.PDF" is kept as it is.
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        name += QLatin1String(".pdf");
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = WriteConfigSheetPdf(name, s.Catalogue, image, *options, &error);
    QApplication::restoreOverrideCursor();
    // Failure is shown only through a UI host; the return value reports it either way.
    if (!written && s.Ui)
        s.Ui->MsgBox(Text(s, 900, "The configuration sheet could not be written: %1").arg(error), MsgKind::Error,
                     MsgButtons::Ok);
    return written;
}

void AddSheetItems(TfrmMain& window, QMenu* fileMenu) {
    // The commands object is parented to the window, which deletes it. The actions keep empty text
    // until SetSheetItemTexts names them.
    auto* commands = new TSheetCommands(window);
    QAction* print = fileMenu->addAction(QString());
    print->setObjectName(QStringLiteral("Stampa1"));
    print->setShortcut(QKeySequence::Print);
    QAction* pdf = fileMenu->addAction(QString());
    pdf->setObjectName(QStringLiteral("EsportaPdf1"));
    QObject::connect(print, &QAction::triggered, commands, &TSheetCommands::Print);
    QObject::connect(pdf, &QAction::triggered, commands, [commands] { commands->ExportPdf(); });
}

void SetSheetItemTexts(QMenu* fileMenu, const TCatalogue& texts) {
    QString taken;
    // Gathers the mnemonics of the menu's other items in lower case. The two sheet items are
    // skipped because they are about to be renamed.
    for (QAction* a : fileMenu->actions()) {
        if (a->objectName() == QLatin1String("Stampa1") || a->objectName() == QLatin1String("EsportaPdf1"))
            continue;
        const QString t = a->text();
        // Each '&' marks the character after it, but "&&" is a literal ampersand, so the search
        // resumes two characters on. For example, "&Open" adds o, while "Save && &Close" adds only
        // c.
        for (qsizetype i = t.indexOf('&'); i >= 0 && i + 1 < t.size(); i = t.indexOf('&', i + 2))
            if (t[i + 1] != QLatin1Char('&'))
                taken += t[i + 1].toLower();
    }
    const std::pair<const char*, int> items[] = {{"Stampa1", 897}, {"EsportaPdf1", 898}};
    for (const auto& [name, number] : items) {
        QAction* action = fileMenu->findChild<QAction*>(QLatin1String(name));
        if (!action)
            continue;
        QString caption = texts.LangText(number);
        // Ampersands in the catalogue text are doubled first, so they show literally instead of
        // acting as mnemonics.
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        for (qsizetype i = 0; i < caption.size(); ++i) {
            // The first letter or digit not yet taken gets the '&' and is added to taken, so the
            // second item cannot reuse it. With o and s taken, "Print" becomes "&Print". When no
            // character is free, the caption gets no mnemonic.
            if (caption[i].isLetterOrNumber() && !taken.contains(caption[i].toLower())) {
                taken += caption[i].toLower();
                caption.insert(i, QLatin1Char('&'));
                break;
            }
        }
        action->setText(caption + "...");
    }
}

TSheetCommands* SheetCommandsOf(TfrmMain& window) {
    // Searches by the object name set in the constructor, among direct children only, so the
    // result is null before AddSheetItems.
    return window.findChild<TSheetCommands*>(QStringLiteral("SheetCommands"), Qt::FindDirectChildrenOnly);
}

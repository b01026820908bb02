/*
 * Shows the event log section of the configuration image in a read-only four-column grid. The
 * header's get button fetches the log from the link, and the save tool exports it as a text file.
 * FillGrid and the export both build their rows from EventLogGrid over EventLogRows, so the screen
 * and the file show the same records. The first row of that grid is the header and the last is
 * empty; the screen drops both. chooseFile takes queued answers from NextSaveChoices before it
 * opens a dialog.
 */
#include "EventLogPage.h"

#include "EventLog.h"
#include "FieldTable.h"
#include "FileNames.h"
#include "PageHeader.h"
#include "Transfers.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kColumns = 4;
// Starting widths of the four columns; the last also stretches to fill the width.
constexpr int kColumnWidths[kColumns] = {64, 222, 154, 228};
} // namespace

TfrmLog::TfrmLog(const TPageContext& context, QWidget* container) : TPageForm(context, container) {
    setObjectName(SectionInfo(TSection::Log).Form);
    // The header calls BtnGetClick when the user asks to fetch the log.
    pnlHeader_ = new TPageHeader(this, [this] { BtnGetClick(); });
    ToolButton2_ = pnlHeader_->AddTool("ToolButton2", style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(ToolButton2_, &QToolButton::clicked, this, &TfrmLog::ToolButton2Click);

    GridLog_ = new QTableWidget(this);
    GridLog_->setObjectName("GridLog");
    GridLog_->setColumnCount(kColumns);
    GridLog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridLog_->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridLog_->setAlternatingRowColors(true);
    GridLog_->setWordWrap(false);
    GridLog_->verticalHeader()->hide();
    GridLog_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows one text line high plus 6 pixels keep the grid's rows even.
    GridLog_->verticalHeader()->setDefaultSectionSize(GridLog_->fontMetrics().height() + 6);
    GridLog_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    GridLog_->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < kColumns; ++c)
        GridLog_->setColumnWidth(c, kColumnWidths[c]);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlHeader_);
    layout->addWidget(GridLog_, 1);
    // Runs last, once the header and grid exist, since SetTexts and FillGrid both use them.
    FormShow();
}

void TfrmLog::SetTexts() {
    pnlHeader_->SetTexts(State.Catalogue, SectionInfo(TSection::Log).Text);
    pnlHeader_->SetToolText(ToolButton2_, LangText(172));
    GridLog_->setAccessibleName(LangText(SectionInfo(TSection::Log).Text));
    QStringList header = EventLogHeader(State.Catalogue);
    // The export keeps the number column's empty title; on screen it reads "#".
    if (header.value(0).isEmpty())
        header[0] = QStringLiteral("#");
    GridLog_->setHorizontalHeaderLabels(header);
    // Screen readers get "#" whatever the visible title is.
    GridLog_->horizontalHeaderItem(0)->setData(Qt::AccessibleTextRole, QStringLiteral("#"));
}

void TfrmLog::FormShow() {
    SetTexts();
    FillGrid();
}

void TfrmLog::FillGrid() {
    const QList<QStringList> grid = EventLogGrid(EventLogRows(Image(), State.Catalogue), State.Catalogue);
    // Repainting is held off while the grid is rebuilt cell by cell.
    GridLog_->setUpdatesEnabled(false);
    GridLog_->clearContents();
    // The header is the grid's fixed row; below it the records. The export's trailing empty
    // row is not shown.
    GridLog_->setRowCount(std::max(0, int(grid.size()) - 2));
    for (int r = 1; r + 1 < grid.size(); ++r)
        for (int c = 0; c < kColumns; ++c) {
            // Empty cells get no item at all.
            if (grid[r][c].isEmpty())
                continue;
            auto* item = new QTableWidgetItem(grid[r][c]);
            if (c == 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            GridLog_->setItem(r - 1, c, item);
        }
    GridLog_->setUpdatesEnabled(true);
}

QList<QStringList> TfrmLog::GridRows() const {
    // The grid shows exactly these records; the rows come from the same source.
    return EventLogGrid(EventLogRows(Image(), State.Catalogue), State.Catalogue);
}

QString TfrmLog::SuggestedFileName() const {
    if (!fileName_.isEmpty())
        return fileName_;
    // Before the first export the suggestion lies in the current directory, named from the image's
    // Nome and today's date.
    const QString folder = QDir::currentPath();
    return QDir(folder).filePath(EventLogFileSuggestion(Image().Nome(), QDate::currentDate()));
}

void TfrmLog::BtnGetClick() {
    // The receive writes into the image's log section; FillGrid below then reads it back from the
    // image.
    RunGet(Section::EventLog, {}, [](TLink& link, TConfigImage& image) { return ReceiveEventLog(link, LogOf(image)); },
           {});
    // Also after a failure: the grid shows what the section holds now.
    FillGrid();
}

bool TfrmLog::chooseFile(QString& file, int& filter) {
    // A queued answer is used up even when its file is empty, and an empty file counts as a
    // cancel.
    if (!NextSaveChoices.empty()) {
        file = NextSaveChoices.front().File;
        filter = NextSaveChoices.front().Filter;
        NextSaveChoices.pop_front();
        return !file.isEmpty();
    }
    // Both file types are text files; the choice decides the layout.
    const QStringList filters = {LangText(170) + " (.txt) (*.txt)", LangText(171) + " (.txt) (*.txt)"};
    QString selected = filters[0];
    file = QFileDialog::getSaveFileName(this, LangText(172), SuggestedFileName(), filters.join(";;"), &selected);
    // The second filter gives layout 2 (pipes); any other choice gives 1 (tabs).
    filter = filters.indexOf(selected) == 1 ? 2 : 1;
    return !file.isEmpty();
}

void TfrmLog::ToolButton2Click() {
    // With an empty log the user is offered a fetch first, and the export goes ahead only if that
    // fetch brought records.
    if (EventLogRows(Image(), State.Catalogue).isEmpty()) {
        if (Ui().MsgBox(LangText(703), MsgKind::Confirmation, MsgButtons::YesNo) != MsgResult::Yes)
            return;
        BtnGetClick();
        if (EventLogRows(Image(), State.Catalogue).isEmpty())
            return;
    }
    QString file;
    int filter = 1;
    if (!chooseFile(file, filter))
        return;
    const QByteArray text = EventLogText(GridRows(), filter == 2 ? TLogLayout::Pipe : TLogLayout::Tab);
    // The name actually written is kept, and SuggestedFileName offers it for the next export.
    fileName_ = WithTxtExtension(file);
    // Written beside the target and renamed into place when complete, so that a failure never
    // costs an export that was there before.
    QString error;
    if (!WriteFileReplacing(fileName_, text, error))
        Ui().MsgBox(LangText(365) + " \"" + QDir::toNativeSeparators(fileName_) + "\": " + error, MsgKind::Warning, MsgButtons::Ok);
}

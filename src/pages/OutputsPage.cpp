/*
 * Shows and edits the outputs section of the configuration image as a fixed grid with one row per
 * output: a name column, then icon columns and the ON-time column. Each double-click or Space
 * press changes the image at once through the outputs rules, then Repaint redraws every cell from
 * the image, and NoteChange records the step. A spin box placed over the current ON-time cell
 * edits that time, with placing_ keeping its own setValue from counting as a user change. Get
 * fills the image from the link and repaints; Set sends the image's outputs word.
 */
#include "OutputsPage.h"

#include "FieldTable.h"
#include "GridMarks.h"
#include "OutputsRules.h"
#include "PageHeader.h"
#include "PageIcons.h"
#include "Transfers.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace OutputsGrid;

namespace {
// Narrow enough that the page fits a 1024 x 768 screen beside the page tree; the header's
// captions take two lines.
constexpr int kHeaderHeight = 40, kRowHeight = 30, kNameWidth = 32, kColumnWidth = 72;
// Background for the cells that OutputCellGreyed reports for an output.
const QColor kGrey(192, 192, 192);

// The catalogue text heading a column, from the field table: the output's name, its polarity,
// the conditions it follows (by bit), monostable, the ON time. A change in a column is named
// by its heading too.
int ColumnCaption(int column) {
    switch (column) {
    case ColName:
        return kOutputNameText;
    case ColPolarity:
        return kOutputPolarityText;
    case ColMonostable:
        return kMonostableText;
    case ColOnTime:
        return FieldCaptionText(TSection::Outputs, QStringLiteral("on_time"));
    default:
        break;
    }
    // Follow-condition columns are laid out by bit from ColPstnFault, so bit 2 maps to column
    // ColPstnFault + 2. A column that matches nothing gets text 0.
    for (const TFlagBit& flag : OutputFollowFlags())
        if (ColPstnFault + flag.Bit == column)
            return flag.Caption;
    return 0;
}
} // namespace

TfrmUscite::TfrmUscite(const TPageContext& context, QWidget* container) : TPageForm(context, container) {
    setObjectName(SectionInfo(TSection::Outputs).Form);
    pnlHeader = new TPageHeader(this, [this] { BtnGetClick(); }, [this] { BtnSetClick(); });

    auto* content = new QWidget;
    sGroupBox1 = new QGroupBox(content);
    sGroupBox1->setObjectName("sGroupBox1");
    sLabel1 = new QLabel(sGroupBox1);
    sLabel1->setObjectName("sLabel1");

    GridUscite = new QTableWidget(OutputCount, ColumnCount, sGroupBox1);
    GridUscite->setObjectName("GridUscite");
    GridUscite->setItemDelegate(new TCentredIconDelegate(GridUscite));
    GridUscite->verticalHeader()->hide();
    GridUscite->horizontalHeader()->setFixedHeight(kHeaderHeight);
    GridUscite->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridUscite->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    GridUscite->horizontalHeader()->setHighlightSections(false);
    GridUscite->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridUscite->verticalHeader()->setDefaultSectionSize(kRowHeight);
    GridUscite->setColumnWidth(ColName, kNameWidth);
    for (int c = 1; c < ColumnCount; ++c)
        GridUscite->setColumnWidth(c, kColumnWidth);
    GridUscite->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridUscite->setSelectionMode(QAbstractItemView::SingleSelection);
    GridUscite->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridUscite->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int frame = 2 * GridUscite->frameWidth();
    // Scroll bars are off, so the fixed size must fit every row and column plus the frame on both
    // sides. With four columns, for instance, the width is 32 + 3 × 72 + frame.
    GridUscite->setFixedSize(kNameWidth + (ColumnCount - 1) * kColumnWidth + frame,
                             kHeaderHeight + OutputCount * kRowHeight + frame);
    for (int r = 0; r < OutputCount; ++r) {
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (c == ColName) {
                // The output's name is a title cell, never selected.
                item->setFlags(Qt::ItemIsEnabled);
                // Row 0 is named O1, row 1 is O2, and so on.
                item->setText(QStringLiteral("O%1").arg(r + 1));
                item->setBackground(palette().button());
            }
            GridUscite->setItem(r, c, item);
        }
    }
    connect(GridUscite, &QTableWidget::cellDoubleClicked, this, &TfrmUscite::GridUsciteDblClick);
    // Space acts like a double-click, but only in the columns from ColPolarity to ColMonostable.
    ToggleMarksWithSpace(
        GridUscite, [](int, int column) { return column >= ColPolarity && column <= ColMonostable; },
        [this](int row, int column) { GridUsciteDblClick(row, column); });
    connect(GridUscite, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { GridUsciteSelectCell(row, column); });

    // The up-down sits in the ON-time cell it edits.
    UDTempi = new QSpinBox(GridUscite->viewport());
    UDTempi->setObjectName("UDTempi");
    UDTempi->setRange(MinOnTime, MaxOnTime);
    UDTempi->hide();
    connect(UDTempi, &QSpinBox::valueChanged, this, &TfrmUscite::UDTempiClick);

    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(GridUscite);
    gridRow->addStretch(1);
    auto* groupLayout = new QVBoxLayout(sGroupBox1);
    groupLayout->addWidget(sLabel1);
    groupLayout->addLayout(gridRow);

    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(kPageContentMargins);
    body->addWidget(sGroupBox1);
    body->addStretch(1);
    body_ = LayOutPage(this, pnlHeader, content);

    SetTexts();
    Repaint();
}

void TfrmUscite::SetTexts() {
    const int title = SectionInfo(TSection::Outputs).Text;
    pnlHeader->SetTexts(State.Catalogue, title);
    body_->setAccessibleName(LangText(title));
    const QString settings = LangText(FieldCaptionText(TSection::Outputs, "function"));
    sGroupBox1->setTitle(settings);
    sGroupBox1->setAccessibleName(settings);
    sLabel1->setText(LangText(46));
    QStringList headers;
    for (int c = 0; c < ColumnCount; ++c)
        headers << LangText(ColumnCaption(c));
    GridUscite->setHorizontalHeaderLabels(headers);
    GridUscite->setAccessibleName(settings);
    UDTempi->setAccessibleName(LangText(ColumnCaption(ColOnTime)));
    UDTempi->setToolTip(LangText(ColumnCaption(ColOnTime)));
    // The cell tooltips copy the header texts, so the repaint picks up the new language.
    Repaint();
}

void TfrmUscite::Repaint() {
    const TConfigImage& image = Image();
    for (int r = 0; r < OutputCount; ++r) {
        const int output = r + 1;
        for (int c = 1; c < ColumnCount; ++c) {
            QTableWidgetItem* item = GridUscite->item(r, c);
            const int icon = OutputCellIcon(image, output, c);
            // A negative icon leaves the cell blank.
            item->setData(Qt::DecorationRole, icon >= 0 ? QVariant(PageIcons::Output(icon)) : QVariant());
            if (c != ColOnTime)
                ExposeMark(item, icon == PageIcons::NormallyOpen || icon == PageIcons::LampOn ||
                                     icon == PageIcons::CheckMark);
            item->setBackground(OutputCellGreyed(image, output, c) ? QBrush(kGrey) : QBrush());
            // The header item can be missing before any labels are set, so the tooltip falls back
            // to empty.
            item->setToolTip(GridUscite->horizontalHeaderItem(c) ? GridUscite->horizontalHeaderItem(c)->text()
                                                                 : QString());
            if (c == ColOnTime)
                item->setText(OutputOnTimeText(image, output, LangText(kSecondsText)));
        }
    }
    // The value or visibility of the ON-time editor may have changed with the image, so it is
    // placed again, or hidden when there is no current cell (row -1 gives output 0).
    GridUsciteSelectCell(GridUscite->currentRow(), GridUscite->currentColumn());
}

void TfrmUscite::GridUsciteDblClick(int row, int column) {
    // Outputs are numbered from 1, so row 0 is output 1.
    OutputDoubleClick(Image(), row + 1, column);
    Repaint();
    // The part number is unique per cell: row 2, column 3 gives 2 × ColumnCount + 3. This keeps
    // changes in different cells apart.
    NoteChange(GridUscite, ColumnCaption(column), false, row * ColumnCount + column);
}

void TfrmUscite::GridUsciteSelectCell(int row, int column) {
    const int output = row + 1;
    // The editor only appears on the ON-time column of a real output whose time is nonzero. Any
    // other cell hides it.
    if (column != ColOnTime || output < 1 || output > OutputCount || Image().OutputOnTime(output) == 0) {
        UDTempi->hide();
        return;
    }
    // Over the cell itself, as an in-cell editor.
    const QRect cell = GridUscite->visualItemRect(GridUscite->item(row, column));
    // Without this flag, the valueChanged signal from setValue would reach UDTempiClick and store
    // an unchanged time as a new undo step.
    placing_ = true;
    UDTempi->setValue(Image().OutputOnTime(output));
    placing_ = false;
    // The one-pixel inset leaves the cell's grid lines visible around the editor.
    UDTempi->setGeometry(cell.adjusted(1, 1, -1, -1));
    UDTempi->show();
    UDTempi->raise();
}

void TfrmUscite::UDTempiClick(int value) {
    const int row = GridUscite->currentRow();
    // Values arriving while the editor is being placed, or while the current cell is not an
    // output's ON time, are not stored.
    if (placing_ || row < 0 || row >= OutputCount || GridUscite->currentColumn() != ColOnTime)
        return;
    SetOutputOnTimeClamped(Image(), row + 1, value);
    Repaint();
    // Marked as typing and named by the output's row, so spin changes are told apart per output.
    NoteChange(UDTempi, ColumnCaption(ColOnTime), true, row);
}

void TfrmUscite::BtnGetClick() {
    // Every click on the grid is in the image already: nothing to commit first.
    RunGet(Section::Outputs, {}, [](TLink& link, TConfigImage& image) { return ReceiveOutputs(link, UsciteOf(image)); },
           [this] { Repaint(); });
}

void TfrmUscite::BtnSetClick() {
    RunSet(Section::Outputs, {}, [](TLink& link, const TConfigImage& image) {
        // Only the 32-bit outputs word at its offset in the image is sent.
        return SendOutputs(link, image.Word32(Image::UsciteOffset));
    });
}

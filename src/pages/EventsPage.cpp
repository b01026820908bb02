/*
 * Builds the events grid and keeps it in step with the configuration image. LoadGrid copies each
 * event row from the image into the cells: code texts, and the message index in MessageRole next
 * to its display text. refreshCells then sets colours, flags, phone marks and tooltips from the
 * image. A press on a phone cell changes the image at once. Code and message edits come back
 * through the delegate's callbacks to storeCell, which rewrites every row through commitRows and
 * records one undo step with NoteChange. Get and Set commit the grid first and then hand the
 * transfer to RunGet or RunSet.
 */
#include "EventsPage.h"

#include "FieldEdit.h"
#include "FieldTable.h"
#include "GridMarks.h"
#include "Helpers.h"
#include "PageHeader.h"
#include "RowColours.h"
#include "PageIcons.h"
#include "Transfers.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>

using namespace Events;

namespace {
// setEditorData selects this index in the drop-down and commitRows reads it back, so the cell's
// text is only for display and is never parsed.
constexpr int MessageRole = Qt::UserRole; // the chosen drop-down item of a message cell
// Pixel width of each column, indexed by the Column enum. They add up to 770 (20 + 200 + 8×20 + 45
// + 45 + 3×100), which ContentWidth uses.
constexpr int Widths[TfrmEventi::ColumnCount] = {20, 200, 20, 20, 20,  20,  20, 20,
                                                 20, 20,  45, 45, 100, 100, 100};

// True for columns 2 to 9, the eight phone columns.
bool IsPhone(int column) {
    return column >= TfrmEventi::ColPhone1 && column <= TfrmEventi::ColPhone8;
}
// True for columns 12 to 14, the three message columns.
bool IsMessage(int column) {
    return column >= TfrmEventi::ColMessage1 && column <= TfrmEventi::ColMessage3;
}

// A code cell edited by the user since the grid was loaded: only such a cell is stored.
constexpr int EditedRole = Qt::UserRole + 1;
} // namespace

// The heading row: fixed colour, the column captions, and over the eight phone columns one
// heading that spans them with the entry numbers beneath it.
class TEventsHeader : public QHeaderView {
  public:
    // The fixed height gives the phone columns two text lines, the spanning heading above and the
    // entry number below. Clickable sections send sectionClicked to GrigliaEventiFixedCellClick.
    explicit TEventsHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        setSectionsClickable(true);
        setHighlightSections(false);
        setFixedHeight(TfrmEventi::HeaderHeight);
        setDefaultAlignment(Qt::AlignCenter);
    }
    QString Heading;

  protected:
    // Each phone section draws the whole heading centred over the span of columns 2 to 9, but the
    // clip rect keeps only its own part, so the eight pieces show one heading. A phone section's
    // right border starts at the middle line, except in ColPhone8, so no divider cuts through the
    // heading.
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override {
        painter->save();
        painter->setClipRect(rect);
        painter->fillRect(rect, FixedColour);
        const QColor line = FixedColour.darker(140);
        painter->setPen(line);
        // Without a model the caption is empty and only the frame and lines are drawn.
        const QString caption = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
        if (IsPhone(logical)) {
            // Viewport positions follow the horizontal scroll, so the spanning heading moves with
            // its columns.
            const int left = sectionViewportPosition(TfrmEventi::ColPhone1);
            const int right =
                sectionViewportPosition(TfrmEventi::ColPhone8) + sectionSize(TfrmEventi::ColPhone8);
            const int middle = rect.top() + rect.height() / 2;
            const QRect span(left, rect.top(), right - left, middle - rect.top());
            painter->setPen(palette().color(QPalette::ButtonText));
            painter->drawText(span, Qt::AlignCenter, Heading);
            painter->setPen(line);
            painter->drawLine(rect.left(), middle, rect.right(), middle);
            // ColPhone8 closes the span with a full-height line; the other phone sections draw
            // their divider only below the middle.
            painter->drawLine(rect.right(), logical == TfrmEventi::ColPhone8 ? rect.top() : middle,
                              rect.right(), rect.bottom());
            painter->setPen(palette().color(QPalette::ButtonText));
            painter->drawText(QRect(rect.left(), middle, rect.width(), rect.bottom() - middle),
                              Qt::AlignCenter, caption);
        } else {
            painter->drawLine(rect.topRight(), rect.bottomRight());
            painter->setPen(palette().color(QPalette::ButtonText));
            painter->drawText(rect.adjusted(1, 0, -1, 0), Qt::AlignCenter | Qt::TextWordWrap, caption);
        }
        painter->setPen(line);
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->restore();
    }
};

// Cell painting and editors: the mark in the phone cells, the border of the event cells, a
// filtered line edit for the two code columns and the drop-down of the message columns.
class TEventsDelegate : public QStyledItemDelegate {
  public:
    // markShown_ decides, per row and column, whether a phone cell shows its mark. The mark
    // picture is rendered once at 20×20, the phone columns' width.
    TEventsDelegate(std::function<bool(int, int)> markShown, QObject* parent)
        : QStyledItemDelegate(parent), markShown_(std::move(markShown)),
          mark_(PageIcons::Render(QStringLiteral(":/icons/events/mark.svg"), QSize(20, 20))) {}
    // The drop-down items. The page sets this from items_ each time it reloads the message list.
    QStringList Items;
    // A message chosen in a drop-down: row, column, item.
    std::function<void(int, int, int)> MessageChosen;
    // A code cell the user edited was given its new text: row, column.
    std::function<void(int, int)> CodeEdited;
    // The editor open now, for a commit that comes before the cell is left.
    mutable QPointer<QWidget> Editor;

    // A phone mark's checkable state is for screen readers; the mark picture shows it.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The check state stays on the item for accessibility, but the drawn check box is removed
        // so only the mark picture shows.
        QStyledItemDelegate::initStyleOption(option, index);
        HideCheckIndicator(option);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The number column is painted by hand with its background brush, so the base painter's
        // margins don't crowd the 20-pixel column.
        if (index.column() == TfrmEventi::ColNumber) {
            // The narrow number column: the text centred without the usual margins.
            painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QBrush>());
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawText(option.rect, Qt::AlignCenter, index.data().toString());
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
        // The mark goes on top of the normal painting, at the cell's top-left corner, only where
        // markShown_ is true.
        if (IsPhone(index.column()) && markShown_(index.row(), index.column()))
            painter->drawPixmap(option.rect.topLeft(), mark_);
        if (index.column() != TfrmEventi::ColNumber) {
            // Every cell except the number column gets a one-pixel FixedColour border inside its
            // rect, since the grid lines are turned off.
            painter->save();
            painter->setPen(FixedColour);
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

    // Contact-ID and SIA cells get a TFieldEdit limited by their key rule and length. Message
    // cells get a drop-down. Any other column gets no editor. Editor is set even when null, so
    // FinishEditing only sees an editor that is open now.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        QWidget* editor = nullptr;
        if (index.column() == TfrmEventi::ColContactId || index.column() == TfrmEventi::ColSia) {
            auto* edit = new TFieldEdit(parent);
            edit->setAlignment(Qt::AlignCenter);
            edit->setFrame(false);
            const bool cid = index.column() == TfrmEventi::ColContactId;
            edit->SetKeyRule(cid ? KeyRules::ContactIdDigit : KeyRules::SiaLetter);
            edit->SetCapacity(cid ? ContactIdLength : SiaLength);
            editor = edit;
        } else if (IsMessage(index.column())) {
            auto* combo = new QComboBox(parent);
            combo->addItems(Items);
            // A choice is taken at once.
            auto* self = const_cast<TEventsDelegate*>(this);
            // Activating an item commits and closes at once, so setModelData passes the choice to
            // MessageChosen without the user leaving the cell.
            connect(combo, &QComboBox::activated, self, [self, combo] {
                emit self->commitData(combo);
                emit self->closeEditor(combo);
            });
            editor = combo;
        }
        Editor = editor;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const int item = index.data(MessageRole).toInt();
            // A stored index past the end of the list selects nothing (-1) instead of a wrong
            // item.
            combo->setCurrentIndex(item < combo->count() ? item : -1);
        } else if (auto* edit = qobject_cast<TFieldEdit*>(editor)) {
            // The cell's text as it is: the key rule is for what the user types.
            edit->SetProgramText(index.data().toString());
        }
    }

    // A message choice is not written to the model here: MessageChosen updates the three message
    // cells itself. An edited code cell is padded, flagged in EditedRole and then reported through
    // CodeEdited.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            if (combo->currentIndex() >= 0 && MessageChosen)
                MessageChosen(index.row(), index.column(), combo->currentIndex());
        } else if (auto* edit = qobject_cast<TFieldEdit*>(editor)) {
            // Leaving a code cell the user edited pads it; an untouched cell stays as it was.
            if (!edit->Edited())
                return;
            const bool cid = index.column() == TfrmEventi::ColContactId;
            // The padded text is what the cell keeps and what commitRows later stores.
            model->setData(index, cid ? PadContactId(edit->text()) : PadSia(edit->text()));
            // commitRows passes this flag to CommitEventRow. LoadGrid clears it again.
            model->setData(index, true, EditedRole);
            if (CodeEdited)
                CodeEdited(index.row(), index.column());
        }
    }

    // A menu that pops up over the cell or another window taking the focus does not end the
    // edit; only leaving the cell does.
    bool eventFilter(QObject* object, QEvent* event) override {
        // When the focus leaves for a popup or another window, this returns false without calling
        // the base filter. The base filter's commit-and-close on focus out therefore never runs.
        return !TFieldEdit::IsPassingFocusLoss(event) && QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    std::function<bool(int, int)> markShown_;
    QPixmap mark_;
};

class TEventsGrid : public QTableWidget {
  public:
    // The vertical scroll bar is off because FitHeight makes every row visible.
    explicit TEventsGrid(QWidget* parent) : QTableWidget(Rows, TfrmEventi::ColumnCount, parent) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    int ContentWidth() const {
        // With a frame of 1 this gives 772: 770 for the columns plus one frame on each side.
        int width = 2 * frameWidth();
        for (int w : Widths)
            width += w;
        return width;
    }
    // Every row stays in view: the height grows by the horizontal scroll bar while the page is
    // too narrow for all columns.
    void FitHeight(int availableWidth) {
        // For example, with a frame of 1: 40 + Rows × 22 + 2. The scroll bar's height is added
        // only when the available width is under ContentWidth.
        int height = TfrmEventi::HeaderHeight + Rows * TfrmEventi::RowHeight + 2 * frameWidth();
        if (availableWidth < ContentWidth())
            height += horizontalScrollBar()->sizeHint().height();
        // The height is set only when it or the minimum differs, so repeated resizes that change
        // nothing leave it alone.
        if (height != this->height() || minimumHeight() != height)
            setFixedHeight(height);
    }
    // An editor still open gives its text to the cell and closes.
    void FinishEditing(TEventsDelegate* delegate) {
        if (QWidget* editor = delegate->Editor) {
            // Editor is cleared first, so a second call, like the one CommitGrid makes, does
            // nothing. commitData goes through setModelData, which stores the editor's text.
            delegate->Editor = nullptr;
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
};

// The grid items must exist before SetTexts, which writes names and captions into them. The
// delegate's Items must be set before LoadGrid fills the message cells that its editors will show.
TfrmEventi::TfrmEventi(const TPageContext& context, QWidget* container) : TPageForm(context, container) {
    setObjectName(SectionInfo(TSection::Events).Form);
    pnlHeader = new TPageHeader(this, [this] { BtnGetClick(); }, [this] { BtnSetClick(); });

    delegate_ = new TEventsDelegate(
        [this](int row, int column) {
            // Blocked events show no marks. Otherwise row r, column c shows bit c − 2 of event r +
            // 1's numbers: row 0, column 2 is event 1, bit 0.
            return !EventBlocked(Image(), row + 1) &&
                   TestBit(Image().EventNumbers(row + 1), column - ColPhone1);
        },
        this);
    // The row's message cells are updated first, so storeCell commits the new values.
    delegate_->MessageChosen = [this](int row, int column, int item) {
        GrigliaEventiComboSelection(row, column, item);
        storeCell(row, column);
    };
    delegate_->CodeEdited = [this](int row, int column) { storeCell(row, column); };
    GrigliaEventi = new TEventsGrid(this);
    GrigliaEventi->setObjectName("GrigliaEventi");
    header_ = new TEventsHeader(GrigliaEventi);
    GrigliaEventi->setHorizontalHeader(header_);
    GrigliaEventi->setItemDelegate(delegate_);
    GrigliaEventi->verticalHeader()->hide();
    GrigliaEventi->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GrigliaEventi->verticalHeader()->setDefaultSectionSize(RowHeight);
    GrigliaEventi->setShowGrid(false);
    GrigliaEventi->setSelectionMode(QAbstractItemView::SingleSelection);
    GrigliaEventi->setEditTriggers(QAbstractItemView::AllEditTriggers);
    GrigliaEventi->setWordWrap(false);
    header_->setSectionResizeMode(QHeaderView::Fixed);
    // A minimum of 1 keeps the 20-pixel widths below resizeSection from being raised to the
    // style's default minimum section size.
    header_->setMinimumSectionSize(1);
    for (int c = 0; c < ColumnCount; ++c)
        header_->resizeSection(c, Widths[c]);
    for (int c = 0; c < ColumnCount; ++c)
        GrigliaEventi->setHorizontalHeaderItem(c, new QTableWidgetItem);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem;
            if (c == ColNumber || c == ColContactId || c == ColSia)
                item->setTextAlignment(Qt::AlignCenter);
            GrigliaEventi->setItem(r, c, item);
        }
    // The grid is never wider than its columns. FitHeight starts from the full content width, with
    // no scroll bar row.
    GrigliaEventi->setMaximumWidth(GrigliaEventi->ContentWidth());
    GrigliaEventi->FitHeight(GrigliaEventi->ContentWidth());
    // Phone presses are taken from the viewport in eventFilter, before the view can select or edit
    // the cell.
    GrigliaEventi->viewport()->installEventFilter(this);
    // ToggleMarksWithSpace gets the phone-column test and the same toggle a mouse press uses.
    ToggleMarksWithSpace(
        GrigliaEventi, [](int, int column) { return IsPhone(column); },
        [this](int row, int column) { GrigliaEventiMouseDown(row, column); });
    // A click on a phone heading toggles that entry for every event.
    connect(header_, &QHeaderView::sectionClicked, this, &TfrmEventi::GrigliaEventiFixedCellClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnlHeader);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(kPageContentMargins);
    body->addWidget(GrigliaEventi);
    body->addStretch(1);
    layout->addLayout(body, 1);

    SetTexts();
    // Event numbers are 1-based: row 0 shows 1.
    for (int r = 0; r < Rows; ++r)
        GrigliaEventi->item(r, ColNumber)->setText(QString::number(r + 1));
    // The message list is read from the image before the first load, as ShowImage and Get do.
    items_ = Events::MessageItems(Image());
    delegate_->Items = items_;
    LoadGrid();
}

QTableWidget* TfrmEventi::Grid() const {
    return GrigliaEventi;
}

void TfrmEventi::SetTexts() {
    pnlHeader->SetTexts(State.Catalogue, SectionInfo(TSection::Events).Text);
    GrigliaEventi->setAccessibleName(LangText(SectionInfo(TSection::Events).Text));
    // Row r takes catalogue text 58 + r.
    for (int r = 0; r < Rows; ++r)
        GrigliaEventi->item(r, ColName)->setText(LangText(57 + r + 1));
    auto caption = [this](int c, const QString& text) {
        GrigliaEventi->horizontalHeaderItem(c)->setText(text);
    };
    caption(ColNumber, LangText(31));
    caption(ColName, LangText(32));
    // The phone columns are captioned 1 to 8 under the spanning heading.
    for (int c = ColPhone1; c <= ColPhone8; ++c)
        caption(c, QString::number(c - ColPhone1 + 1));
    caption(ColContactId, LangText(75));
    caption(ColSia, LangText(76));
    for (int m = 0; m < Messages; ++m)
        caption(ColMessage1 + m, LangText(77) + QString::number(m + 1));
    // Heading is a plain member, not model data, so the header repaints only through this explicit
    // update.
    header_->Heading = LangText(74);
    header_->viewport()->update();
}

void TfrmEventi::LoadGrid() {
    // The rollback resets UiUpdating when the function returns. While it is set, storeCell returns
    // at once, so loading never records an undo step.
    QScopedValueRollback updating(State.UiUpdating, true);
    for (int r = 0; r < Rows; ++r) {
        // Row r holds event r + 1.
        const TEventRow row = LoadEventRow(Image(), r + 1);
        for (int c : {int(ColContactId), int(ColSia)}) {
            QTableWidgetItem* cell = GrigliaEventi->item(r, c);
            cell->setText(c == ColContactId ? row.ContactId : row.Sia);
            // A loaded code counts as untouched until the user edits it again.
            cell->setData(EditedRole, false);
        }
        for (int m = 0; m < Messages; ++m) {
            QTableWidgetItem* cell = GrigliaEventi->item(r, ColMessage1 + m);
            cell->setData(MessageRole, row.Message[m]);
            cell->setText(MessageText(Image(), row.Message[m]));
        }
    }
    // refreshCells runs after every message index is in place, because whether a later message
    // cell can be edited depends on the cell before it.
    refreshCells();
}

// Colours, hints and what each cell accepts follow the image and the message cells.
void TfrmEventi::refreshCells() {
    for (int r = 0; r < Rows; ++r) {
        const int event = r + 1;
        const bool blocked = EventBlocked(Image(), event);
        const QColor colour = RowColour(event, blocked);
        for (int c = 0; c < ColumnCount; ++c) {
            QTableWidgetItem* cell = GrigliaEventi->item(r, c);
            // The number column keeps FixedColour unless the event is blocked; all other cells
            // take the row's colour.
            cell->setBackground(c == ColNumber && !blocked ? FixedColour : colour);
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // Number and phone cells are neither selectable nor editable; phone marks change only
            // through a press or the toggle helper.
            if (c == ColNumber || IsPhone(c))
                flags = Qt::ItemIsEnabled;
            else if (c == ColContactId || c == ColSia || c == ColMessage1)
                flags |= Qt::ItemIsEditable;
            else if (IsMessage(c)) // a later message only once the one before is chosen
                flags = GrigliaEventi->item(r, c - 1)->data(MessageRole).toInt() != 0
                            ? flags | Qt::ItemIsEditable
                            : Qt::ItemIsEnabled;
            if (blocked) // shown, but neither selected nor edited
                flags = Qt::ItemIsEnabled;
            cell->setFlags(flags);
            if (IsPhone(c)) {
                // The tooltip names phonebook entry 1 to 8 for columns 2 to 9.
                cell->setToolTip(Image().EntryDescription(c - ColPhone1 + 1));
                ExposeMark(cell, !blocked && TestBit(Image().EventNumbers(event), c - ColPhone1));
            }
        }
    }
    // The delegate paints the marks from the image, not from item data, so the viewport is
    // repainted.
    GrigliaEventi->viewport()->update();
}

// The open editor must commit first. Otherwise its text would not be in the cells that commitRows
// reads.
void TfrmEventi::CommitGrid() {
    GrigliaEventi->FinishEditing(delegate_);
    commitRows();
}

// Every row is rebuilt from its cells and stored, with the number of drop-down items and the flags
// saying which codes the user edited.
void TfrmEventi::commitRows() {
    for (int r = 0; r < Rows; ++r) {
        TEventRow row;
        row.ContactId = GrigliaEventi->item(r, ColContactId)->text();
        row.Sia = GrigliaEventi->item(r, ColSia)->text();
        row.ContactIdEdited = GrigliaEventi->item(r, ColContactId)->data(EditedRole).toBool();
        row.SiaEdited = GrigliaEventi->item(r, ColSia)->data(EditedRole).toBool();
        for (int m = 0; m < Messages; ++m)
            row.Message[m] = GrigliaEventi->item(r, ColMessage1 + m)->data(MessageRole).toInt();
        CommitEventRow(Image(), r + 1, row, int(items_.size()));
    }
}

void TfrmEventi::ClosePage() {
    CommitGrid();
}

void TfrmEventi::storeCell(int row, int column) {
    // Nothing is stored while LoadGrid fills the cells.
    if (State.UiUpdating)
        return;
    commitRows();
    // The step is named as the field table names the field (a message cell: its message).
    const int caption = column == ColContactId ? FieldCaptionText(TSection::Events, "contact_id")
                        : column == ColSia     ? FieldCaptionText(TSection::Events, "sia")
                                               : FieldCaptionText(TSection::Events, "message1");
    // The cell id is row × 15 + column: row 2, column 12 gives 42, one number per cell.
    NoteChange(GrigliaEventi, caption, false, row * ColumnCount + column);
}

void TfrmEventi::ShowImage() {
    // The message list is reread before the reload, since the image just changed.
    items_ = Events::MessageItems(Image());
    delegate_->Items = items_;
    LoadGrid();
}

void TfrmEventi::GrigliaEventiMouseDown(int row, int column) {
    // Presses outside the rows or outside the phone columns do nothing.
    if (row < 0 || row >= Rows || !IsPhone(column))
        return;
    // The bit is changed in the image at once; the grid then repaints from the image, and the undo
    // step is recorded.
    TogglePhone(Image(), row + 1, column - ColPhone1);
    refreshCells();
    NoteChange(GrigliaEventi, FieldCaptionText(TSection::Events, "numbers"), false,
               row * ColumnCount + column);
}

void TfrmEventi::GrigliaEventiFixedCellClick(int column) {
    if (!IsPhone(column))
        return;
    // Column c toggles entry bit c − 2 through TogglePhoneColumn. Its undo id is the column alone.
    TogglePhoneColumn(Image(), column - ColPhone1);
    refreshCells();
    NoteChange(header_, FieldCaptionText(TSection::Events, "numbers"), false, column);
}

// ChooseMessage works on the row's current three indexes. Then only the cells whose index changed
// are rewritten, plus the chosen one, which always is. A cell's text comes from items_ when the
// index is in range, otherwise from MessageText.
void TfrmEventi::GrigliaEventiComboSelection(int row, int column, int item) {
    TEventRow cells;
    for (int m = 0; m < Messages; ++m)
        cells.Message[m] = GrigliaEventi->item(row, ColMessage1 + m)->data(MessageRole).toInt();
    ChooseMessage(cells, column - ColMessage1, item);
    for (int m = 0; m < Messages; ++m) {
        QTableWidgetItem* cell = GrigliaEventi->item(row, ColMessage1 + m);
        if (cell->data(MessageRole).toInt() == cells.Message[m] && m != column - ColMessage1)
            continue;
        cell->setData(MessageRole, cells.Message[m]);
        cell->setText(cells.Message[m] < items_.size() ? items_[cells.Message[m]]
                                                       : MessageText(Image(), cells.Message[m]));
    }
    // Refreshing lets the next message column become editable, or stop being editable, after the
    // choice.
    refreshCells();
}

bool TfrmEventi::eventFilter(QObject* watched, QEvent* event) {
    // Every press on a phone cell, a double click's second press included, inverts its bit.
    if (watched == GrigliaEventi->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        // Returning true below consumes the press, so the view neither selects nor edits the cell.
        // Two presses of a double click toggle the bit twice.
        const QModelIndex index =
            GrigliaEventi->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid() && IsPhone(index.column())) {
            GrigliaEventiMouseDown(index.row(), index.column());
            return true;
        }
    }
    return TPageForm::eventFilter(watched, event);
}

void TfrmEventi::resizeEvent(QResizeEvent* event) {
    TPageForm::resizeEvent(event);
    const QMargins margins = layout()->contentsMargins();
    // The available width is the page width less the layout margins. It decides whether FitHeight
    // adds room for the horizontal scroll bar.
    GrigliaEventi->FitHeight(width() - margins.left() - margins.right());
}

void TfrmEventi::BtnGetClick() {
    // RunGet is given three steps: storing the grid into the image, the exchange on the link, and
    // reloading the grid. The && stops after failed options, so the events are not read.
    RunGet(
        Section::Events,
        [this] {
            GrigliaEventi->FinishEditing(delegate_);
            CommitGrid();
        },
        [](TLink& link, TConfigImage& image) {
            // The events only after the options (inputs byte and message layout) arrived.
            return ReceiveOptions(link, OpzioniOf(image), CodiciOf(image)) && ReceiveEvents(link, EventiOf(image));
        },
        [this] {
            // The offered messages follow the layout the device has now.
            items_ = Events::MessageItems(Image());
            delegate_->Items = items_;
            LoadGrid();
        });
}

void TfrmEventi::BtnSetClick() {
    // The grid is committed into the image before its events section is sent.
    RunSet(Section::Events, [this] { CommitGrid(); },
           [](TLink& link, const TConfigImage& image) { return SendEvents(link, EventiOf(image)); });
}

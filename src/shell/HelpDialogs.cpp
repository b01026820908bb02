/*
 * Builds the three Help windows from the shared application state. Each takes its texts from the
 * catalogue through LangText, ends with the Close button from CloseButtons, and applies the
 * window-menu texts last. About gathers its lines into lines_ before any widget exists, so Lines()
 * returns exactly what its label shows. The guide loads HTML from the program's resources through
 * UserGuideHtml, and the shortcuts window fills a two-column table from KeyboardShortcuts; these
 * builders and StoreInUse can be called without opening a window.
 */
#include "HelpDialogs.h"
#include "Version.h"

#include "AppState.h"
#include "Catalogue.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
// Shown by About as the first argument of text 709, beside ConsoleVersion().
constexpr const char* kProductVersion = "1.00.000 T000";

// A Close button that Enter and Escape both reach.
QDialogButtonBox* CloseButtons(QDialog* dialog, const TAppState& state) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* close = box->button(QDialogButtonBox::Close);
    close->setObjectName("btnClose");
    close->setText(state.LangText(18));
    close->setDefault(true);
    // The Close role makes the button emit rejected, so a click ends the dialog the same way as
    // Escape, with a rejected result.
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}
} // namespace

QString StoreInUse(const TAppState& state) {
    const TDatabaseSettings& db = state.Settings.Database;
    // An empty engine counts as SQLite, the local files, and the comparison ignores case, so
    // "sqlite" matches too.
    if (db.Engine.compare("SQLite", Qt::CaseInsensitive) == 0 || db.Engine.isEmpty())
        return state.LangText(453) + " (" + QDir::toNativeSeparators(state.DataDir()) + ")";
    // A server is named by its service when one is set, otherwise by host, optional port and
    // database name: Host empty, Port 0 and Name "talvo" give "localhost/talvo", and Port 5432
    // gives "localhost:5432/talvo".
    QString where;
    if (!db.Service.isEmpty())
        where = "service=" + db.Service;
    else
        where = (db.Host.isEmpty() ? QStringLiteral("localhost") : db.Host) +
                (db.Port > 0 ? ":" + QString::number(db.Port) : QString()) + "/" + db.Name;
    return state.LangText(454) + " (" + where + ")";
}

TfrmAbout::TfrmAbout(const TAppState& state, QWidget* parent) : QDialog(parent) {
    setObjectName("frmAbout");
    setWindowTitle(state.LangText(708));
    // Texts 709, 710, 712 and 713 take their values through arg, while 711 is used as it stands;
    // this order is the order Lines() returns and the label shows.
    lines_ << state.LangText(709).arg(QString::fromLatin1(kProductVersion), ConsoleVersion())
           << state.LangText(710).arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))
           << state.LangText(711) << state.LangText(712).arg(QDir::toNativeSeparators(state.ProgramDir))
           << state.LangText(713).arg(StoreInUse(state));

    auto* title = new QLabel(QStringLiteral("Talvo 2 Console"), this);
    title->setObjectName("lblProduct");
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    auto* text = new QLabel(lines_.join('\n'), this);
    text->setObjectName("lblAbout");
    text->setTextFormat(Qt::PlainText);
    // One fact a line, paths whole (they are what one copies from here).
    text->setWordWrap(false);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(CloseButtons(this, state));
    // The dialog takes the size its contents need and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ApplyWindowMenuTexts(this, state.Catalogue);
}

QString UserGuideHtml(const QString& language) {
    // The chosen language is tried first, then English; the first resource that opens is read as
    // UTF-8. When neither opens, the result is empty and the guide shows nothing.
    for (const QString& name : {language, QStringLiteral("English")}) {
        QFile file(":/guide/" + name + ".html");
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    return QString();
}

TfrmGuide::TfrmGuide(const TAppState& state, QWidget* parent) : QDialog(parent) {
    setObjectName("frmGuide");
    setWindowTitle(state.LangText(706));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("Guide");
    browser_->setAccessibleName(state.LangText(706));
    browser_->setOpenExternalLinks(false);
    browser_->setHtml(UserGuideHtml(state.Settings.CurrentLanguage));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_, 1);
    layout->addWidget(CloseButtons(this, state));
    resize(640, 560);
    ApplyWindowMenuTexts(this, state.Catalogue);
}

QList<QStringList> KeyboardShortcuts(const TAppState& state) {
    const auto key = [](const QKeySequence& sequence) { return sequence.toString(QKeySequence::NativeText); };
    // Some platforms bind no key to the standard Quit action, and Ctrl+Q is shown then, so that
    // row always has a key.
    const QKeySequence quit = QKeySequence::keyBindings(QKeySequence::Quit).isEmpty()
                                  ? QKeySequence(Qt::CTRL | Qt::Key_Q)
                                  : QKeySequence(QKeySequence::Quit);
    // Each row pairs a key in the platform's own notation with its catalogue description; the Alt
    // row joins "Alt + " with text 718 rather than a key sequence.
    return {
        {key(QKeySequence::New), state.LangText(3)},
        {key(QKeySequence::Open), state.LangText(5)},
        {key(QKeySequence::Save), state.LangText(4)},
        {key(quit), state.LangText(14)},
        {key(QKeySequence::HelpContents), state.LangText(706)},
        {QStringLiteral("Alt + ") + state.LangText(718), state.LangText(719)},
        {key(QKeySequence(Qt::Key_Tab)) + ", " + key(QKeySequence(Qt::SHIFT | Qt::Key_Tab)), state.LangText(720)},
        {key(QKeySequence(Qt::Key_Space)), state.LangText(721)},
        {key(QKeySequence(Qt::Key_Enter)), state.LangText(722)},
        {key(QKeySequence(Qt::Key_Escape)), state.LangText(723)},
    };
}

TfrmShortcuts::TfrmShortcuts(const TAppState& state, QWidget* parent) : QDialog(parent) {
    setObjectName("frmShortcuts");
    setWindowTitle(state.LangText(707));
    const QList<QStringList> rows = KeyboardShortcuts(state);
    auto* table = new QTableWidget(int(rows.size()), 2, this);
    table->setObjectName("Shortcuts");
    table->setAccessibleName(state.LangText(707));
    table->setHorizontalHeaderLabels({state.LangText(716), state.LangText(717)});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 2; ++c)
            table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table, 1);
    layout->addWidget(CloseButtons(this, state));
    // The window is as wide as the columns plus 60 pixels, held between 480 and 900: columns of
    // 300 give 480 and columns of 700 give 760. Its height fits every row and the header, plus 70
    // pixels for the button and margins.
    const int width = table->horizontalHeader()->length() + 60;
    resize(std::clamp(width, 480, 900),
           table->verticalHeader()->length() + table->horizontalHeader()->sizeHint().height() + 70);
    ApplyWindowMenuTexts(this, state.Catalogue);
}

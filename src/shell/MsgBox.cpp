/*
 * Builds the application's modal message boxes. A text is first tidied of CR line ends and blank
 * edge lines, then given a width from its font, title and screen, then re-broken so a path is not
 * split at its slashes. TMsgBoxDialog takes its icon and title from the kind and its buttons from
 * catalogue captions, and every button records the answer through finish; Escape and the window
 * frame map to a button or to Cancel. ShowMsgBox runs one on the stack and returns its answer,
 * while CreatePlainMessage applies the same width and wrapping to a QMessageBox label.
 */
#include "MsgBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

QString TidyMessageText(QString text) {
    // CRLF is replaced before lone CR so that it becomes one line end, not two.
    text.replace("\r\n", "\n").replace('\r', '\n');
    QStringList lines = text.split('\n');
    // Whitespace-only lines are dropped from both ends only; an all-blank text comes back empty.
    while (!lines.isEmpty() && lines.front().trimmed().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    return lines.join('\n');
}

int MessageWidth(const QString& text, const QString& title, const QFontMetrics& metrics, const QScreen* screen) {
    // A wrapped label alone would take its narrowest width: lines of a comfortable length,
    // never narrower than the title or than the longest word (a path stays on one line).
    constexpr int Comfortable = 420, Least = 240, TitleAllowance = 140;
    // A line that holds a path keeps its whole length where the screen allows: wrapping would
    // break the path at one of its "-" or "/" rather than before it.
    int widestLine = 0, widestWord = 0, widestPathLine = 0;
    for (const QString& line : text.split('\n')) {
        widestLine = std::max(widestLine, metrics.horizontalAdvance(line));
        for (const QString& word : line.split(' ', Qt::SkipEmptyParts)) {
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
            // A word with a slash or backslash makes its whole line, not just the word, count
            // toward the width.
            if (word.contains('/') || word.contains('\\'))
                widestPathLine = std::max(widestPathLine, metrics.horizontalAdvance(line) + 4);
        }
    }
    // Ordinary lines are held between 240 and 420: a longest line of 600 gives 420 and one of 100
    // gives 240, but a path line of 600 gives 604.
    int width = std::max(std::clamp(widestLine, Least, Comfortable), widestPathLine);
    // The title needs its own width plus 140, so a 200-pixel title asks for at least 340.
    width = std::max({width, widestWord + 4, metrics.horizontalAdvance(title) + TitleAllowance});
    // On a 1920-wide screen this is 1920*9/10-120 = 1608; with no screen it is 1200.
    const int available = screen ? screen->availableGeometry().width() * 9 / 10 - 120 : 1200;
    // The screen limit wins over the title and the words, but never drops below 240.
    return std::min(width, std::max(available, Least));
}

QString PathsKeptWhole(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList out;
    for (const QString& line : text.split('\n')) {
        // A line that fits is kept as it is, paths and all.
        if (metrics.horizontalAdvance(line) <= width) {
            out << line;
            continue;
        }
        // Words are laid out as the label would; a path that would run past the edge starts a
        // line of its own instead of being broken at one of its "/".
        QString current, lineSoFar;
        // current collects the output line, which only a path breaks, while lineSoFar follows the
        // label's own wrapped line to predict where a path would land.
        for (const QString& word : line.split(' ')) {
            const QString candidate = lineSoFar.isEmpty() ? word : lineSoFar + ' ' + word;
            const bool path = word.contains('/') || word.contains('\\');
            // A path that would cross the edge after other words starts a new output line; one
            // that already starts a visual line is left to the label.
            if (path && !lineSoFar.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
                out << current;
                current = word;
                lineSoFar = word;
                continue;
            }
            // Other words stay on the same output line, because the label wraps them itself.
            current = current.isEmpty() ? word : current + ' ' + word;
            // Past the edge the label starts a new line with this word.
            lineSoFar = metrics.horizontalAdvance(candidate) > width ? word : candidate;
        }
        out << current;
    }
    return out.join('\n');
}

QString LinesOfWidth(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList out;
    for (const QString& line : text.split('\n')) {
        QString current;
        for (const QString& word : line.split(' ')) {
            const QString candidate = current.isEmpty() ? word : current + ' ' + word;
            // The break is greedy; because an empty current never breaks, a word wider than width
            // sits alone on its line.
            if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
                out << current;
                current = word;
            } else {
                current = candidate;
            }
        }
        out << current;
    }
    return out.join('\n');
}

TMsgBoxDialog::TMsgBoxDialog(const TCatalogue& catalogue, const QString& text, MsgKind kind,
                             MsgButtons buttons, QWidget* parent)
    : QDialog(parent) {
    setObjectName("MsgBox");
    setModal(true);
    // Warning's icon is the default, so its case only sets the title.
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxWarning;
    switch (kind) {
    case MsgKind::Warning:
        setWindowTitle(catalogue.WarningTitle);
        break;
    case MsgKind::Error:
        icon = QStyle::SP_MessageBoxCritical;
        setWindowTitle(catalogue.ErrorTitle);
        break;
    case MsgKind::Confirmation:
        icon = QStyle::SP_MessageBoxQuestion;
        setWindowTitle(catalogue.ConfirmTitle);
        break;
    }

    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName("Icon");
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
    iconLabel->setAlignment(Qt::AlignTop);
    auto* textLabel = new QLabel(TidyMessageText(text), this);
    textLabel->setObjectName("Message");
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The title set by the switch above is measured here, so the switch must come first.
    const int width = MessageWidth(textLabel->text(), windowTitle(), textLabel->fontMetrics(), screen());
    textLabel->setMinimumWidth(width);
    // The minimum width is set before the path breaks, which are computed for that same width.
    textLabel->setText(PathsKeptWhole(textLabel->text(), textLabel->fontMetrics(), width));

    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel);
    top->addWidget(textLabel, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto makeButton = [&](const QString& caption, const char* name, MsgResult result) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setAutoDefault(true);
        // Each click goes through finish, so answer_ is set before the dialog closes.
        connect(button, &QPushButton::clicked, this, [this, result] { finish(result); });
        row->addWidget(button);
        return button;
    };
    // Before the first successful load the catalogue has no captions; the buttons then say
    // what they do in English rather than nothing at all.
    const auto caption = [](const QString& text, const char* fallback) {
        return text.isEmpty() ? QString::fromLatin1(fallback) : text;
    };
    if (buttons == MsgButtons::SaveDiscardCancel) {
        const QString save = catalogue.LangText(700), discard = catalogue.LangText(701);
        // Save and Discard read their captions from catalogue texts 700 and 701, while Cancel uses
        // CancelHint; each falls back to English when its text is empty.
        save_ = makeButton(save.isEmpty() ? QStringLiteral("Save") : save, "Save", MsgResult::Save);
        discard_ = makeButton(discard.isEmpty() ? QStringLiteral("Discard") : discard, "Discard", MsgResult::Discard);
        cancel_ = makeButton(caption(catalogue.CancelHint, "Cancel"), "Cancel", MsgResult::Cancel);
        save_->setDefault(true);
    } else if (buttons == MsgButtons::YesNo) {
        yes_ = makeButton(caption(catalogue.Yes, "Yes"), "Yes", MsgResult::Yes);
        no_ = makeButton(caption(catalogue.No, "No"), "No", MsgResult::No);
        no_->setDefault(true);
        // No comes before Yes in the focus chain, matching No as the default.
        setTabOrder(no_, yes_);
    } else {
        ok_ = makeButton(caption(catalogue.Ok, "OK"), "OK", MsgResult::Ok);
        ok_->setDefault(true);
    }
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(row);
    // With a fixed-size constraint, the dialog takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TMsgBoxDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // On each show, focus goes to the default button: Save, else No, else OK.
    if (save_)
        save_->setFocus(Qt::OtherFocusReason);
    else if (no_)
        no_->setFocus(Qt::OtherFocusReason);
    else if (ok_)
        ok_->setFocus(Qt::OtherFocusReason);
}

void TMsgBoxDialog::finish(MsgResult result) {
    answer_ = result;
    // While done runs, finishing_ tells closeEvent that a button has already set the answer.
    finishing_ = true;
    done(int(result));
    finishing_ = false;
}

void TMsgBoxDialog::keyPressEvent(QKeyEvent* event) {
    // Escape without modifiers clicks Cancel, else No, else OK, so the answer still goes through
    // finish.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        (cancel_ ? cancel_ : no_ ? no_ : ok_)->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMsgBoxDialog::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    // A close that is not raised by finish is from the frame; the result is overwritten after the
    // base handler runs.
    if (finishing_)
        return;
    // Closed by the window frame: neither Yes nor No.
    answer_ = MsgResult::Cancel;
    setResult(int(MsgResult::Cancel));
}

MsgResult ShowMsgBox(const TCatalogue& catalogue, const QString& text, MsgKind kind, MsgButtons buttons,
                     QWidget* parent) {
    // When no parent is given, the active window becomes the parent; the box lives on the stack
    // and is gone once the answer is read.
    TMsgBoxDialog box(catalogue, text, kind, buttons, parent ? parent : QApplication::activeWindow());
    box.exec();
    return box.Answer();
}

QMessageBox* CreatePlainMessage(const QString& text, QWidget* parent) {
    const QString tidy = TidyMessageText(text);
    // Uses the information icon, an empty title and a single standard OK button.
    auto* box = new QMessageBox(QMessageBox::Information, QString(), tidy, QMessageBox::Ok, parent);
    box->setObjectName("PlainMessage");
    box->setTextFormat(Qt::PlainText);
    // The box's own label, wrapped at the width MsgBox would give the same text. The box turns
    // its label's wrapping off when it is shown, so the lines are broken here.
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
        label->setWordWrap(true);
        // With an empty title, only the text, its words and the screen set the width.
        const int width = MessageWidth(tidy, QString(), label->fontMetrics(), box->screen());
        // Paths are broken first and then ordinary lines, so every line break in the label is
        // explicit.
        label->setMinimumWidth(width);
        label->setText(
            LinesOfWidth(PathsKeptWhole(tidy, label->fontMetrics(), width), label->fontMetrics(), width));
    }
    return box;
}

void ShowPlainMessageBox(const QString& text, QWidget* parent) {
    QMessageBox* box = CreatePlainMessage(text, parent ? parent : QApplication::activeWindow());
    box->exec();
    // The caller owns a box from CreatePlainMessage, so it is deleted once exec returns.
    delete box;
}

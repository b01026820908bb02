/*
 * Tests TMsgBoxDialog, CreatePlainMessage, TidyMessageText and TConsoleUi, mostly with texts from
 * the English catalogue. The checks cover the title and icon chosen by the kind, and the button
 * captions chosen by the button set. They cover which button has focus first and which is the
 * default. They cover the answer given by keys, clicks and closing the frame, and how long texts
 * and paths are wrapped and sized. Some tests only save screenshots when TALVO_GRAB_DIR is set.
 */
#include "AppState.h"
#include "Catalogue.h"
#include "ConsoleUi.h"
#include "DbEngine.h"
#include "MsgBox.h"
#include "SettingsTexts.h"
#include "Startup.h"
#include "TestSupport.h"
#include "UpgradeFirmware.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Loads a fresh English catalogue from the source language folder and returns it by value, so each
// test owns its own copy.
TCatalogue English() {
    TCatalogue catalogue;
    catalogue.LoadLanguage(SourceLanguageDir(), "English");
    return catalogue;
}
} // namespace

// The window title depends on the kind, and the button captions come from catalogue entries. A
// Yes/No box has no OK button, and an OK box has no Yes button.
TEST(MsgBox, TitleIconAndCaptionsFollowKindAndButtons) {
    const TCatalogue catalogue = English();
    struct Case {
        MsgKind kind;
        QString title;
    } cases[] = {{MsgKind::Warning, catalogue.LangText(12)},
                 {MsgKind::Error, catalogue.LangText(13)},
                 {MsgKind::Confirmation, catalogue.LangText(11)}};
    for (const auto& c : cases) {
        TMsgBoxDialog box(catalogue, "Text", c.kind, MsgButtons::YesNo);
        EXPECT_EQ(box.windowTitle(), c.title);
        EXPECT_FALSE(box.findChild<QLabel*>("Icon")->pixmap().isNull());
        EXPECT_EQ(box.findChild<QLabel*>("Message")->text(), "Text");
        EXPECT_EQ(box.YesButton()->text(), catalogue.LangText(6));
        EXPECT_EQ(box.NoButton()->text(), catalogue.LangText(7));
        EXPECT_EQ(box.OkButton(), nullptr);
    }
    TMsgBoxDialog ok(catalogue, "Text", MsgKind::Warning, MsgButtons::Ok);
    EXPECT_EQ(ok.OkButton()->text(), catalogue.LangText(8));
    EXPECT_EQ(ok.YesButton(), nullptr);

    // Before any language is loaded: no title, but the buttons still say what they do.
    const TCatalogue empty;
    // An empty catalogue gives an empty title, but the OK button falls back to a literal "OK".
    TMsgBoxDialog early(empty, "Cannot open the language file", MsgKind::Warning, MsgButtons::Ok);
    EXPECT_EQ(early.windowTitle(), "");
    EXPECT_EQ(early.OkButton()->text(), "OK");
}

// The Yes / No box opens on No, and No is the default button, so a stray Enter answers No. No also
// comes before Yes in the focus chain, even though Yes is drawn to its left.
TEST(MsgBox, OpensOnNoWhichComesFirstInTheKeyboardOrder) {
    const TCatalogue catalogue = English();
    TMsgBoxDialog box(catalogue, "Overwrite?", MsgKind::Confirmation, MsgButtons::YesNo);
    box.show();
    EXPECT_EQ(box.focusWidget(), box.NoButton());
    EXPECT_TRUE(box.NoButton()->isDefault());
    EXPECT_FALSE(box.YesButton()->isDefault());
    EXPECT_EQ(box.NoButton()->nextInFocusChain(), box.YesButton());
    // Shown in the order Yes, No.
    EXPECT_LT(box.YesButton()->x(), box.NoButton()->x());
}

// For Yes / No, Enter, Return and Escape all answer No. Closing the frame answers Cancel, although
// there is no Cancel button. A focused Yes takes Return over the default No. For OK, Escape still
// answers Ok.
TEST(MsgBox, AnswersByKeyClickAndFrame) {
    const TCatalogue catalogue = English();
    enum class Act { Enter, Return, Escape, ClickYes, Frame, TabThenEnter };
    struct Case {
        MsgButtons buttons;
        Act act;
        MsgResult expected;
    } cases[] = {
        {MsgButtons::YesNo, Act::Enter, MsgResult::No},
        {MsgButtons::YesNo, Act::Return, MsgResult::No},
        {MsgButtons::YesNo, Act::Escape, MsgResult::No},
        {MsgButtons::YesNo, Act::ClickYes, MsgResult::Yes},
        {MsgButtons::YesNo, Act::Frame, MsgResult::Cancel},
        {MsgButtons::YesNo, Act::TabThenEnter, MsgResult::Yes},
        {MsgButtons::Ok, Act::Enter, MsgResult::Ok},
        {MsgButtons::Ok, Act::Escape, MsgResult::Ok},
        {MsgButtons::Ok, Act::Frame, MsgResult::Cancel},
    };
    int i = 0;
    for (const auto& c : cases) {
        TMsgBoxDialog box(catalogue, "Question", MsgKind::Confirmation, c.buttons);
        box.show();
        // The keys go to the widget that has focus when the box opens, which is No or OK.
        QWidget* focus = box.focusWidget();
        switch (c.act) {
        case Act::Enter:
            QTest::keyClick(focus, Qt::Key_Enter);
            break;
        case Act::Return:
            QTest::keyClick(focus, Qt::Key_Return);
            break;
        case Act::Escape:
            QTest::keyClick(focus, Qt::Key_Escape);
            break;
        case Act::ClickYes:
            QTest::mouseClick(box.YesButton(), Qt::LeftButton);
            break;
        case Act::Frame:
            box.close();
            break;
        case Act::TabThenEnter:
            box.YesButton()->setFocus();
            QTest::keyClick(box.YesButton(), Qt::Key_Return);
            break;
        }
        // Every way of answering, closing the frame included, must leave the box hidden.
        EXPECT_FALSE(box.isVisible()) << "case " << i;
        EXPECT_EQ(box.Answer(), c.expected) << "case " << i;
        ++i;
    }
}

TEST(MsgBox, PlainMessageHasNoTitleTheInformationIconAndOneOk) {
    // The caller owns the returned box. The leading "\r\n" is dropped from the shown text.
    std::unique_ptr<QMessageBox> box(CreatePlainMessage("\r\nCould not load language files!"));
    EXPECT_EQ(box->windowTitle(), "");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->text(), "Could not load language files!");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons()[0]), QMessageBox::Ok);
}

// The plain box shows a long text whole, in lines of the box's width (its label used to stay
// one cut line, the rest readable nowhere).
TEST(MsgBox, PlainMessageShowsALongTextWhole) {
    const QString text = "The firmware upgrade completed, but the device took longer than usual to restart. "
                         "Check that it answers before you leave: File, Load all, or the event log.";
    std::unique_ptr<QMessageBox> box(CreatePlainMessage(text));
    // The box is shown and exposed first, so the label has its final width before the lines are
    // measured.
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    const QStringList lines = label->text().split('\n');
    EXPECT_GE(lines.size(), 2);
    // Putting the lines back together with spaces must give the original text, so the wrapping
    // only replaces spaces.
    EXPECT_EQ(lines.join(' '), text); // every word, in order
    for (const QString& line : lines)
        EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << line.toStdString();
    EXPECT_GE(label->height(), lines.size() * label->fontMetrics().lineSpacing());
    // At a width of 1 no word fits, so each word gets a line of its own and no word is split. The
    // empty line in the second call is kept.
    EXPECT_EQ(LinesOfWidth("a b c", label->fontMetrics(), 1), "a\nb\nc");
    EXPECT_EQ(LinesOfWidth("short\n\nlines", label->fontMetrics(), 400), "short\n\nlines");
}

TEST(MsgBox, LanguageFilesMissingIsSaidInBothLanguages) {
    // No catalogue is read yet: one line in each language, both kept.
    std::unique_ptr<QMessageBox> box(CreatePlainMessage(TStartup::LanguageFailedText));
    // The text holds two lines, one per language, because no catalogue has been read yet.
    EXPECT_EQ(box->text().split('\n'),
              QStringList({"Could not load language files!", "Impossibile caricare i file della lingua!"}));
    if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR")) {
        box->show();
        box->grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/language-files-missing.png");
    }
}

// Only a look (TALVO_GRAB_DIR): a settings file that cannot be written and a store that cannot
// be built, in each language, with long paths.
TEST(MsgBox, SettingsAndStoreFailuresInEachLanguage) {
    // Without TALVO_GRAB_DIR there is no place for the screenshots, so the test is skipped.
    if (!qEnvironmentVariableIsSet("TALVO_GRAB_DIR"))
        GTEST_SKIP() << "only a look at the box (TALVO_GRAB_DIR)";
    for (const char* language : {"English", "Italiano"}) {
        TCatalogue texts;
        texts.LoadLanguage(SourceLanguageDir(), language);
        // A store error that wraps another error as its reason. Its text is put into the not-built
        // message, together with a long path.
        const TDbError reason(StoreText::InvalidNear, {"\",\""},
                              TDbError(StoreText::ColumnTypeExpected, {"Codice"}));
        const QString notBuilt = StoreWords(
            &texts, StoreText::NotBuilt, {"/home/installer/.local/share/talvo2/Data", reason.Text(&texts)});
        const struct {
            const char* name;
            QString text;
        } boxes[] = {{"settings-unwritable",
                      SettingsUnwritable("/home/installer/.local/share/talvo2/Language", &texts)},
                     {"store-not-built", texts.LangText(469).arg(notBuilt)}};
        for (const auto& b : boxes) {
            TMsgBoxDialog box(texts, b.text, MsgKind::Warning, MsgButtons::Ok);
            box.show();
            box.grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + '/' + b.name + '-' + language + ".png");
        }
    }
}

// The firmware upgrade's ends other than success come in the warning box, whole and wrapped
// within a small screen's width (a cancelled upgrade's text used to be cut in a one-line label).
TEST(MsgBox, FirmwareUpgradeMessagesShowWhole) {
    for (const char* language : {"English", "Italiano"}) {
        SCOPED_TRACE(language);
        TAppState state;
        ASSERT_TRUE(state.Catalogue.LoadLanguage(SourceLanguageDir(), language));
        const struct {
            const char* name;
            QString text;
        } boxes[] = {{"firmware-cancelled", UpgradeText::CancelledWhileWriting(state)},
                     {"firmware-no-response", UpgradeText::NoResponse(state, 61)}};
        for (const auto& b : boxes) {
            TMsgBoxDialog box(state.Catalogue, b.text, MsgKind::Warning, MsgButtons::Ok);
            box.show();
            auto* label = box.findChild<QLabel*>("Message");
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), b.text);
            EXPECT_TRUE(label->wordWrap());
            // Every line of the text has room: the label is as high as its wrapped text.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_GT(label->height(), 2 * label->fontMetrics().height());
            // The box stays within a small screen's width, so the text wraps instead of widening
            // the box.
            EXPECT_LE(box.width(), 1024);
            if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR"))
                box.grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + '/' + b.name + '-' + language +
                                ".png");
        }
    }
}

TEST(MsgBox, ConsoleUiTakesQueuedAnswersWithoutShowingBoxes) {
    const TCatalogue catalogue = English();
    TConsoleUi ui(catalogue);
    // TConsoleUi shows no box; it takes the queued answers in order and records in Answered each
    // text it was asked to show.
    ui.NextAnswers = {MsgResult::Yes, MsgResult::Ok};
    EXPECT_EQ(ui.MsgBox("Delete?", MsgKind::Confirmation, MsgButtons::YesNo), MsgResult::Yes);
    ui.ShowPlainMessage("Done");
    EXPECT_EQ(ui.Answered, QStringList({"Delete?", "Done"}));
    ui.Progress(Progress::Show); // no main window yet: nothing to drive, no crash
}

TEST(MsgBox, SizedToTitleAndTextWithPathsUnbroken) {
    const TCatalogue catalogue = English();
    const QString path = "/home/installer/Documents/customers/Rossi-Mario-impianto-principale.tv2";
    TMsgBoxDialog box(catalogue, catalogue.LangText(403).arg(path, "No such file or directory"), MsgKind::Error,
                      MsgButtons::Ok);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    auto* label = box.findChild<QLabel*>("Message");
    const QFontMetrics metrics = label->fontMetrics();
    // The label is wide enough to hold the whole path on one line.
    EXPECT_GE(label->width(), metrics.horizontalAdvance(path)); // the path on one line
    EXPECT_GE(box.width(), metrics.horizontalAdvance(box.windowTitle()) + 100); // the title readable

    // In a line too long for the screen the path starts a line of its own rather than break.
    const QString text = QString("a table file is missing; ").repeated(6) + path + " and more words after it.";
    TMsgBoxDialog longLine(catalogue, catalogue.LangText(841).arg(text), MsgKind::Warning, MsgButtons::Ok);
    longLine.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&longLine));
    auto* wrapped = longLine.findChild<QLabel*>("Message");
    const QString shown = wrapped->text();
    const qsizetype end = shown.indexOf(path) + path.size();
    ASSERT_GE(end, path.size());
    // Looks for the start of the line that ends the path. The text from there to the path's end
    // must fit the label's width, which can only happen if the path was not broken.
    const qsizetype start = shown.lastIndexOf('\n', end - 1) + 1;
    EXPECT_LE(metrics.horizontalAdvance(shown.mid(start, end - start)), wrapped->width()) << shown.toStdString();

    // A short question still gets a box of a comfortable width, not one fitted to its words.
    TMsgBoxDialog question(catalogue, catalogue.LangText(141), MsgKind::Confirmation, MsgButtons::YesNo);
    question.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
    // A floor of 280 pixels, whatever the length of the question.
    EXPECT_GE(question.width(), 280);
}

// A key of 0 means a click on Discard instead of a key press. The box opens on Save, so Return
// saves, while Escape answers Cancel.
TEST(MsgBox, SaveDiscardCancelOpensOnSaveAndEscapeCancels) {
    const TCatalogue catalogue = English();
    struct Case {
        int key; // 0: click Discard
        MsgResult expected;
    } cases[] = {{Qt::Key_Return, MsgResult::Save}, {Qt::Key_Escape, MsgResult::Cancel}, {0, MsgResult::Discard}};
    for (const Case& c : cases) {
        TMsgBoxDialog box(catalogue, "Unsaved", MsgKind::Confirmation, MsgButtons::SaveDiscardCancel);
        box.show();
        EXPECT_EQ(box.SaveButton()->text(), catalogue.LangText(700));
        EXPECT_EQ(box.DiscardButton()->text(), catalogue.LangText(701));
        EXPECT_EQ(box.CancelButton()->text(), catalogue.LangText(9));
        EXPECT_EQ(box.focusWidget(), box.SaveButton());
        EXPECT_EQ(box.YesButton(), nullptr);
        if (c.key)
            QTest::keyClick(box.focusWidget(), Qt::Key(c.key));
        else
            QTest::mouseClick(box.DiscardButton(), Qt::LeftButton);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.Answer(), c.expected);
    }
}

TEST(MsgBox, TextsLoseTheirEmptyLinesAroundAndLongLinesWrap) {
    // Empty lines, including lines of only spaces, and carriage returns are dropped at both ends.
    // The empty line between two paragraphs is kept.
    EXPECT_EQ(TidyMessageText("\r\nTable 101: no reply\r\n"), "Table 101: no reply");
    EXPECT_EQ(TidyMessageText("\n  \nFirst\n\nSecond\n\n"), "First\n\nSecond");
    const TCatalogue catalogue = English();
    const QString sentence = "The communicator did not answer in time. ";
    TMsgBoxDialog box(catalogue, "\r\n" + sentence.repeated(8), MsgKind::Warning, MsgButtons::Ok);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    auto* label = box.findChild<QLabel*>("Message");
    EXPECT_FALSE(label->text().startsWith('\n'));
    // A text eight sentences long wraps into a label no wider than 600 pixels, and the label is
    // taller than three lines.
    EXPECT_LE(label->width(), 600); // wrapped at a readable width, not one long line
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height());
}

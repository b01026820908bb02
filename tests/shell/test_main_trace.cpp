// Options -> Line trace: the setting in Defaults.ini, the trace file, the link's record.
#include "LineTrace.h"
#include "Settings.h"
#include "ShellFixture.h"

#include <QAction>
#include <functional>
#include <sys/stat.h>

namespace {

TEST_F(MainWindowTest, LineTraceItemRecordsToTheProgramDirectoryAndIsKept) {
    QAction* item = Find("Traccia1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "L&ine trace"); // with a mnemonic of its own in the Options menu
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(window->Comm().Trace, nullptr);

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    ASSERT_NE(window->Comm().Trace, nullptr);
    window->Comm().Trace->Frame(TLineTrace::Direction::ToDevice, reinterpret_cast<const uint8_t*>("\x7E\x7F"), 2);
    TSettings stored;
    ReadDefaults(state.LanguageDir(), stored);
    EXPECT_TRUE(stored.LineTrace);
    EXPECT_EQ(stored.ComPort, 1); // the other settings stay

    // A new window on the same directory starts with the trace on and appends to the file.
    window.reset();
    window = std::make_unique<TfrmMain>(state, TMainHooks{}, &clock);
    item = Find("Traccia1");
    EXPECT_TRUE(item->isChecked());
    EXPECT_NE(window->Comm().Trace, nullptr);
    item->trigger();
    EXPECT_EQ(window->Comm().Trace, nullptr);
    ReadDefaults(state.LanguageDir(), stored);
    EXPECT_FALSE(stored.LineTrace);

    const QList<QByteArray> lines = ReadAll(window->LineTracePath()).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("# Talvo 2 Console trace started ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("C> 7E 7F  # ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("# Talvo 2 Console trace started "));
    EXPECT_TRUE(lines[3].startsWith("# trace stopped "));
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(MainWindowTest, LineTraceThatCannotBeWrittenStaysOff) {
    // Under the trace's name: a folder, a link to another file (never followed, never changed)
    // and a FIFO nobody reads (never waited on).
    const QString path = window->LineTracePath();
    const QString other = dir.filePath("other.txt");
    WriteAll(other, "kept");
    ::chmod(QFile::encodeName(other).constData(), 0644);
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"folder", [&] { return QDir().mkpath(path); }},
        {"symbolic link", [&] { return QFile::link(other, path); }},
        {"FIFO", [&] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
    };
    for (const auto& [kind, make] : cases) {
        SCOPED_TRACE(kind);
        ui.messages.clear();
        QDir(path).removeRecursively();
        QFile::remove(path);
        ASSERT_TRUE(make());
        QAction* item = Find("Traccia1");
        item->trigger();
        EXPECT_FALSE(item->isChecked());
        EXPECT_EQ(window->Comm().Trace, nullptr);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].contains("LineTrace.txt") && ui.messages[0].contains(kind))
            << ui.messages[0].toStdString();
        TSettings stored;
        ReadDefaults(state.LanguageDir(), stored);
        EXPECT_FALSE(stored.LineTrace);
    }
    EXPECT_EQ(ReadAll(other), "kept");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

} // namespace

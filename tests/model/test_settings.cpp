/*
 * Checks reading and writing Defaults.ini in a given folder: the serial port, attempt count,
 * language, line trace and the COM-to-device map in [Ports]. ReadDefaults fills a TSettings and
 * falls back to port 1, 3 attempts and English when a key is absent or unusable. WriteDefaults
 * with a group number rewrites only that group's keys (0 serial, 2 language, 3 line trace) and
 * keeps every other line and comment. The other group numbers tried leave the file unchanged.
 * Writes that fail return false, name the file in the error and leave the old content in place.
 */
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Reads without asking for a problem report.
TSettings Read(const QString& dir) {
    TSettings s;
    ReadDefaults(dir, s);
    return s;
}
} // namespace

// Worked values: 300 & 0xFF gives 44, -1 gives 255, blanks around a number are accepted, "2x" and
// "abc" are rejected, and a value beyond 32 bits falls back to 1. Section and key names are
// matched without regard to case, and lines ended by LF alone are read too. An empty Language=
// keeps the empty string instead of the default.
TEST(Settings, ReadingValues) {
    struct Case {
        const char* file;
        int comPort, attempts;
        const char* language;
    } cases[] = {
        {"", 1, 3, "English"},                                             // no keys at all
        {"[Serial]\r\nComPort=300\r\nAttempts=5\r\n", 44, 5, "English"},   // low 8 bits
        {"[Serial]\r\nComPort=abc\r\nAttempts=2x\r\n", 1, 3, "English"},   // not integers
        {"[Serial]\r\nComPort=-1\r\nAttempts= 7 \r\n", 255, 7, "English"}, // sign, blanks
        {"[Serial]\r\nComPort=99999999999\r\n", 1, 3, "English"},          // beyond 32 bits
        {"[serial]\ncomport=4\n[MISCELLANEOUS]\nLANGUAGE=Italiano\n", 4, 3, "Italiano"},
        {"[Other]\r\nComPort=9\r\n[Miscellaneous]\r\nLanguage=\r\n", 1, 3,
         ""}, // wrong section; empty value kept
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        // An empty file text means that no Defaults.ini is created at all.
        if (*c.file)
            WriteAll(dir.filePath("Defaults.ini"), c.file);
        const TSettings s = Read(dir.path());
        EXPECT_EQ(s.ComPort, c.comPort) << c.file;
        EXPECT_EQ(s.Attempts, c.attempts) << c.file;
        EXPECT_EQ(s.CurrentLanguage, QString(c.language)) << c.file;
    }
}

// The file is found as DEFAULTS.INI, and writing updates that same file instead of creating a
// second one.
TEST(Settings, FileNameFoundWithoutRegardToCase) {
    QTemporaryDir dir;
    WriteAll(dir.filePath("DEFAULTS.INI"), "[Serial]\r\nComPort=6\r\n");
    EXPECT_EQ(Read(dir.path()).ComPort, 6);
    TSettings s = Read(dir.path());
    s.ComPort = 8;
    ASSERT_TRUE(WriteDefaults(dir.path(), s, 0));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Defaults.ini")));
    EXPECT_EQ(Read(dir.path()).ComPort, 8);
}

// Group 0 replaces ComPort where it stands and adds Attempts at the end of [Serial], before its
// blank line, keeping Speed. The language is not written until group 2, which adds a new
// [Miscellaneous] section after a blank line.
TEST(Settings, WritingKeepsEverythingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Defaults.ini");
    WriteAll(path,
             "; settings\r\n[Serial]\r\nComPort=2\r\nSpeed=fast\r\n\r\n[Ports]\r\nCOM3=/dev/ttyUSB7\r\n");
    TSettings s = Read(dir.path());
    s.ComPort = 5;
    s.Attempts = 9;
    s.CurrentLanguage = "Italiano";
    ASSERT_TRUE(WriteDefaults(dir.path(), s, 0));
    EXPECT_EQ(ReadAll(path),
              QByteArray("; settings\r\n[Serial]\r\nComPort=5\r\nSpeed=fast\r\nAttempts=9\r\n\r\n"
                         "[Ports]\r\nCOM3=/dev/ttyUSB7\r\n"));
    ASSERT_TRUE(WriteDefaults(dir.path(), s, 2));
    EXPECT_TRUE(ReadAll(path).endsWith("COM3=/dev/ttyUSB7\r\n\r\n[Miscellaneous]\r\nLanguage=Italiano\r\n"));
    const QByteArray before = ReadAll(path);
    for (int group : {1, 4, -1})
        EXPECT_TRUE(WriteDefaults(dir.path(), s, group));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(Read(dir.path()).CurrentLanguage, "Italiano");

    // Group 3: the line trace, and the [Ports] map gets a new entry; both beside the rest.
    s.LineTrace = true;
    // The new COM97 line goes at the end of [Ports], ahead of the blank line that separates it
    // from [Miscellaneous]. [Diagnostics] is added as a new last section.
    ASSERT_TRUE(WriteDefaults(dir.path(), s, 3));
    ASSERT_TRUE(WritePortOverride(dir.path(), 97, "/dev/serial/by-id/usb-X-if00"));
    EXPECT_EQ(ReadAll(path), before.left(before.indexOf("\r\n[Miscellaneous]")) +
                                 "COM97=/dev/serial/by-id/usb-X-if00\r\n\r\n[Miscellaneous]\r\nLanguage=Italiano\r\n"
                                 "\r\n[Diagnostics]\r\nLineTrace=1\r\n");
    EXPECT_TRUE(Read(dir.path()).LineTrace);
    EXPECT_EQ(ReadPortOverride(dir.path(), 97), "/dev/serial/by-id/usb-X-if00");
}

// With no file to start from, only group 2's section is written, with no leading blank line.
TEST(Settings, WritingCreatesTheFileWithOnlyTheGroupsKeys) {
    QTemporaryDir dir;
    TSettings s;
    s.ComPort = 3;
    s.Attempts = 4;
    s.CurrentLanguage = "Italiano";
    ASSERT_TRUE(WriteDefaults(dir.path(), s, 2));
    EXPECT_EQ(ReadAll(dir.filePath("Defaults.ini")), QByteArray("[Miscellaneous]\r\nLanguage=Italiano\r\n"));
}

TEST(Settings, FailedWriteLeavesTheFileAndNamesIt) {
    QTemporaryDir dir;
    TSettings s;
    QString error;
    // The language directory does not exist.
    EXPECT_FALSE(WriteDefaults(dir.filePath("missing"), s, 2, &error));
    EXPECT_EQ(error, "Unable to write to " + dir.filePath("missing/Defaults.ini"));
    // Something that is not a file stands where the settings belong.
    QDir(dir.path()).mkpath("blocked/Defaults.ini");
    EXPECT_FALSE(WriteDefaults(dir.filePath("blocked"), s, 0, &error));
    EXPECT_EQ(error, "Unable to write to " + dir.filePath("blocked/Defaults.ini"));

    // A directory that takes no new files: the file keeps its content (it is never truncated
    // in place). Users with rights that ignore permissions can write there; nothing to see.
    const QString langDir = dir.filePath("Language");
    QDir().mkpath(langDir);
    const QString path = QDir(langDir).filePath("Defaults.ini");
    WriteAll(path, "[Serial]\r\nComPort=2\r\n");
    // Write permission is taken from the folder and given back before any check, so the temporary
    // folder can still be removed after a failed expectation.
    QFile::setPermissions(langDir, QFile::ReadOwner | QFile::ExeOwner);
    s.ComPort = 7;
    const bool written = WriteDefaults(langDir, s, 0, &error);
    QFile::setPermissions(langDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!written) {
        EXPECT_EQ(error, "Unable to write to " + path);
        EXPECT_EQ(ReadAll(path), QByteArray("[Serial]\r\nComPort=2\r\n"));
    }
}

// The key "com33" is matched without regard to case and the spaces around its value are trimmed.
// An empty value, a missing key and a missing folder all give an empty string.
TEST(Settings, PortOverride) {
    QTemporaryDir dir;
    WriteAll(dir.filePath("Defaults.ini"), "[Ports]\r\ncom33 = /dev/ttyACM4 \r\nCOM2=\r\n");
    EXPECT_EQ(ReadPortOverride(dir.path(), 33), "/dev/ttyACM4");
    EXPECT_EQ(ReadPortOverride(dir.path(), 2), "");
    EXPECT_EQ(ReadPortOverride(dir.path(), 1), "");
    EXPECT_EQ(ReadPortOverride(dir.filePath("none"), 33), "");
}

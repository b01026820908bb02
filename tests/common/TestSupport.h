#pragma once
// Test doubles shared by the test programs.

#include "Clock.h"
#include "UiHost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

// Records every progress command and message; answers message boxes from a queue.
class TRecordingUi : public TUiHost {
public:
    struct Call {
        ::Progress command;
        int value;
    };
    std::vector<Call> progress;
    QStringList messages;   // texts of MsgBox and ShowPlainMessage, in order
    QStringList boxes;      // for each message, the box it came in: "warning", "error", "confirmation" or "plain"
    std::deque<MsgResult> answers; // next answers; Ok / No when empty
    int processed = 0;

    void Progress(::Progress command, int value = 0) override {
        progress.push_back({command, value});
        ++processed;
    }
    MsgResult MsgBox(const QString& text, MsgKind, MsgButtons buttons) override;
    void ShowPlainMessage(const QString& text) override {
        messages << text;
        boxes << "plain";
    }
    void ProcessMessages() override { ++processed; }
};

// A clock that only moves when asked to, or by each SleepMs; every NowMs call can advance it
// by a fixed step so that busy waits end after a bounded number of polls.
class TFakeClock : public TClock {
public:
    int64_t now = 1'000'000;
    int64_t stepPerRead = 0;
    int64_t slept = 0;
    int64_t NowMs() override {
        const int64_t t = now;
        now += stepPerRead;
        return t;
    }
    void SleepMs(int ms) override {
        now += ms;
        slept += ms;
    }
};

// Directory with the language files that ship with the program.
QString SourceLanguageDir();
// Copies the shipped language files and Defaults.ini (made writable) into programDir/Language,
// as an installed program has them.
void CopyLanguages(const QString& programDir);

// A file's bytes (empty when it cannot be read); writing records a test failure when the file
// cannot be written.
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& data);

// A request or reply frame as it goes on the line, written by the tests' own small encoder
// (markers, big-endian length and code, additive checksum, escapes), independent of the link.
QByteArray EncodeFrame(uint16_t code, const QByteArray& payload);
// "7E 00 04" -> bytes
QByteArray Hex(const char* text);

#pragma once
// Running talvo2: the program's main work, also in-process with its output captured (tests).

#include <QByteArray>
#include <QString>
#include <QStringList>

// talvo2 with these arguments (after the program's name, each as given): the global options,
// the command and its arguments. Returns the exit status.
int RunTalvo2(const QStringList& args);

// What a run printed while a TCaptureOutput of this thread lived.
struct TCliCapture {
    QByteArray Out, Err;
};

// While it lives, what the tool prints in this thread goes to the capture instead of stdout and
// stderr (and stderr counts as no terminal).
class TCaptureOutput {
  public:
    explicit TCaptureOutput(TCliCapture& capture);
    ~TCaptureOutput();
    TCaptureOutput(const TCaptureOutput&) = delete;
    TCaptureOutput& operator=(const TCaptureOutput&) = delete;

  private:
    TCliCapture* previous_;
};

struct TCliResult {
    int Status = 0;
    QString Out, Err; // UTF-8 as printed
};
// One run of talvo2 in this process, as the program would run it, with its output captured.
TCliResult RunTalvo2Captured(const QStringList& args);

// Where PrintOut and PrintErr write.
void WriteOut(const QByteArray& bytes);
void WriteErr(const QByteArray& bytes);
// Whether stderr is a terminal (never while captured).
bool ErrIsTerminal();

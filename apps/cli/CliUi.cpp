#include "Cli.h"
#include "CliRun.h"

#include "ProgramDir.h"
#include "SerialPort.h"

#include "FrameProtocol.h"
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// Set by the signal handler, which may do nothing else.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void onInterrupt(int) {
    interrupted = 1;
}
} // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // waits on the line return early and look again
    sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() {
    return interrupted != 0;
}

void TCliUi::ProcessMessages() {
    if (Interrupted() && Link)
        Link->CancelRequested = true;
}

void PrintOut(const QString& text) {
    WriteOut((text + '\n').toUtf8());
}

// Every message passes here: a server address in it never shows its password, whatever
// command repeats what was typed.
void PrintErr(const QString& text) {
    WriteErr((RedactStoreAddresses(text) + '\n').toUtf8());
}

bool TCliContext::Init(QString* error) {
    State.ProgramDir = QDir(Dir).absolutePath();
    State.Ui = &Ui;
    Ui.Caption = &State.ProgressCaption;
    QString settingsProblem;
    ReadDefaults(State.LanguageDir(), State.Settings, &settingsProblem);
    if (Attempts >= 0)
        State.Settings.Attempts = uint8_t(Attempts);
    // A directory without language files (a fresh one, or a data directory only) still gets
    // the texts that ship with the program.
    QString languageDir = State.LanguageDir();
    if (!QFileInfo::exists(TCatalogue::LanguageFile(languageDir, "English")) && !SharedDataDir().isEmpty())
        languageDir = SharedDataDir() + "/Language";
    State.Catalogue.LoadLanguage(languageDir, Lang.isEmpty() ? State.Settings.CurrentLanguage : Lang, &Ui);
    if (!settingsProblem.isEmpty()) {
        const QString format = State.LangText(SettingsProblemTextNumber);
        PrintErr(QStringLiteral("talvo2: ") + (format.contains("%1") ? format.arg(settingsProblem) : settingsProblem));
    }

    Store = TStoreLocation{};
    Store.Server = ServerFromSettings(State.Settings.Database);
    Store.ProgramDir = State.ProgramDir;
    if (!Db.isEmpty()) {
        if (!ParseStoreUrl(Db, Store, error, &State.Catalogue))
            return false;
        State.Settings.Database = SettingsForLocation(Store, State.Settings.Database);
    }
    return true;
}

void TCliContext::SetUpComm(TComm& comm) {
    // --port as given: the setting keeps one byte, and a port map may name ports beyond it.
    comm.PortNumber = PortNumber();
    comm.DevicePath = Device;
    comm.LanguageDir = State.LanguageDir();
    // The port's reasons (busy, no permission, absent) in the chosen language.
    comm.Texts = &State.Catalogue;
    if (Trace.IsOpen())
        comm.Trace = &Trace;
}

void TCliUi::draw() {
    if (Quiet || !shown_)
        return;
    const QString caption = Caption ? *Caption : QString();
    if (terminal_) {
        const int width = 30;
        const int filled = maximum_ > 0 ? std::min(width, position_ * width / maximum_) : 0;
        if (filled == lastDrawn_)
            return;
        lastDrawn_ = filled;
        const QString bar = QString(filled, '#') + QString(width - filled, '-');
        const QByteArray line = ("\r" + caption + " [" + bar + "] " + QString::number(position_) + "/" +
                                 QString::number(maximum_))
                                    .toUtf8();
        WriteErr(line);
    } else if (const QString base = caption.section(QStringLiteral("..."), 0, 0); base != lastLine_) {
        // Not a terminal: one line per section, when its caption first shows (a count after
        // "...", as in the wait for the boot loader, makes no new line).
        lastLine_ = base;
        if (!caption.isEmpty())
            PrintErr(caption);
    }
}

void TCliUi::Progress(::Progress command, int value) {
    ProcessMessages();
    if (!checkedTerminal_) {
        terminal_ = ErrIsTerminal();
        checkedTerminal_ = true;
    }
    switch (command) {
    case Progress::Show:
        shown_ = true;
        lastDrawn_ = -1;
        draw();
        break;
    case Progress::SetMaximum:
        maximum_ = value;
        position_ = 0;
        shown_ = true;
        lastDrawn_ = -1;
        break;
    case Progress::Step:
        position_ = value == -1 ? 0 : std::clamp(position_ + value, 0, std::max(maximum_, 0));
        draw();
        break;
    case Progress::Hide:
        if (shown_ && terminal_ && !Quiet)
            WriteErr("\n");
        shown_ = false;
        lastLine_.clear();
        break;
    default:
        break;
    }
}

MsgResult TCliUi::MsgBox(const QString& text, MsgKind, MsgButtons buttons) {
    PrintErr(text);
    if (buttons == MsgButtons::YesNo)
        return ConfirmAnswer;
    return MsgResult::Ok;
}

void TCliUi::ShowPlainMessage(const QString& text) { PrintErr(text); }

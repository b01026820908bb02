/*
 * Runs the exchange with the device's boot loader and the messages around it. UpgradeFirmware
 * loads and finishes an image from a firmware or display file. SendFirmwareImage hands it to a
 * fresh TSequence, whose Run sends the entry command, pauses, pings, then sends a start frame,
 * eight block frames per page each followed by a page copy, and a stop frame. Every reply wait and
 * pause calls Idle, so the window keeps running and the link's CancelRequested flag can be set
 * between frames. Failures, cancels and unconfirmed ends are shown through the state's user
 * interface, or nowhere when it has none.
 */
#include "UpgradeFirmware.h"

#include "AppState.h"
#include "Clock.h"
#include "FirmwareLog.h"
#include "HexReader.h"
#include "SerialPort.h"
#include "TableAccess.h"
#include "UiHost.h"

namespace {
// The first ping with any reply, even a refusal, ends the pinging; only ten silent pings count as
// no response.
constexpr int PingAttempts = 10;
// Time the device gets to enter its boot loader before the first ping; Pause makes it cancellable.
constexpr int BootLoaderStartMs = 1000;
constexpr int ProgressCaptionText = 178;
constexpr int NoSectionText = 208;
constexpr int WaitingText = 409; // waiting for the boot loader

// Used when the state has no user interface: no progress, no messages, and every box answers Ok.
class TSilentUi : public TUiHost {
public:
    void Progress(::Progress, int) override {}
    MsgResult MsgBox(const QString&, MsgKind, MsgButtons) override { return MsgResult::Ok; }
    void ShowPlainMessage(const QString&) override {}
    void ProcessMessages() override {}
};

QString Said(const TAppState& state, int number, const QString& english) {
    const QString text = state.LangText(number);
    return text.isEmpty() ? english : text;
}

// One shared silent object serves every caller without a user interface.
TUiHost& UiOf(TAppState& state) {
    static TSilentUi silent;
    return state.Ui ? *state.Ui : silent;
}

class TSequence {
public:
    // The clock and the user interface are picked once, for the whole sequence.
    explicit TSequence(TLink& link) : link_(link), clock_(CommClock(link.Comm)), ui_(UiOf(link.State)) {}

    // Every wait for a reply lets the window system run, so the console keeps repainting.
    uint8_t Send(const uint8_t* frame, int length) {
        return BootTransact(link_.Comm, frame, length, [this] { Idle(); });
    }
    uint8_t Send(const BootFrame& frame) { return Send(frame.data(), int(frame.size())); }

    // Shows the error, then tells the boot loader to stop; the upgrade ends.
    TUpgradeResult Fail(const QString& message) {
        // The stop goes out even after a refusal, and the pause after it gives the device time
        // before the port is used again. The result carries the unanswered count so far.
        qCInfo(lcFirmware) << message;
        ui_.MsgBox(message, MsgKind::Warning, MsgButtons::Ok);
        Send(BootStopFrame());
        clock_.SleepMs(Boot::PauseMs);
        return {UpgradeOutcome::Failed, unanswered_};
    }

    // Start, blocks and page copies: only a refusal stops the sequence, a missing reply is
    // counted so that the end can say the device did not confirm everything.
    bool Refused(uint8_t status, bool counted) {
        // Only counted frames add to unanswered_; start and stop frames pass false. Boot::Failure
        // is the one status that stops the sequence.
        if (status == Boot::NoReply && counted)
            ++unanswered_;
        return status == Boot::Failure;
    }

    // While waiting for the boot loader: the caption counts the seconds, the bar moves
    // without a range, and pending events run.
    void Idle() {
        // waitingSince_ is -1 once the pings are over, so during writing only pending events run.
        if (waitingSince_ >= 0) {
            const int seconds = int((clock_.NowMs() - waitingSince_) / 1000);
            // The caption is rebuilt only when the whole seconds change, for example once between
            // 999 ms and 1000 ms.
            if (seconds != shownSeconds_) {
                shownSeconds_ = seconds;
                link_.State.ProgressCaption = WaitingCaption(link_.State, seconds);
                ui_.Progress(Progress::Show); // lets pending events run too
                return;
            }
        }
        ui_.ProcessMessages();
    }

    // Cancelled: the boot loader is told to stop, and the user learns what the device holds.
    TUpgradeResult Cancel(bool writing) {
        // writing is false only before the start frame, when no block has been sent.
        const QString message = writing ? UpgradeText::CancelledWhileWriting(link_.State)
                                        : UpgradeText::CancelledBeforeWriting(link_.State);
        qCInfo(lcFirmware) << message;
        // The stop goes out before the message box, so the device is not left waiting while the
        // user reads.
        Send(BootStopFrame());
        clock_.SleepMs(Boot::PauseMs);
        // A warning, as every other end of an upgrade that is not its success.
        ui_.MsgBox(message, MsgKind::Warning, MsgButtons::Ok);
        return {UpgradeOutcome::Cancelled, unanswered_};
    }
    bool Cancelled() const { return link_.CancelRequested; }

    // A pause in slices, each followed by the pending events; ends early on Cancel.
    void Pause(int ms) {
        while (ms > 0 && !Cancelled()) {
            // With ms above IdleSliceMs, full slices run first and the last slice takes what is
            // left.
            const int slice = std::min(ms, IdleSliceMs);
            clock_.SleepMs(slice);
            ms -= slice;
            Idle();
        }
    }

    // With bootArea, all 32 pages are written from page 0; otherwise the four boot loader pages
    // are skipped and writing starts at page 4.
    TUpgradeResult Run(const FirmwareImage& image, bool bootArea) {
        EnterUpgradeMode(link_);
        waitingSince_ = clock_.NowMs();
        shownSeconds_ = 0;
        link_.State.ProgressCaption = WaitingCaption(link_.State, 0);
        ui_.Progress(Progress::Show);
        // A maximum of 0 makes the bar move without a range while waiting.
        ui_.Progress(Progress::SetMaximum, 0);
        Pause(BootLoaderStartMs);

        uint8_t status = Boot::NoReply;
        // Cancel is checked between pings; each ping waits through Send, so the caption keeps
        // counting.
        for (int i = 0; i < PingAttempts && status == Boot::NoReply && !Cancelled(); ++i)
            status = Send(BootPingFrame());
        // The seconds are taken before waitingSince_ is cleared, for the no-response message;
        // clearing it stops Idle from changing the caption.
        const int waitedSeconds = int((clock_.NowMs() - waitingSince_) / 1000);
        waitingSince_ = -1;
        if (Cancelled())
            return Cancel(false);
        if (status == Boot::NoReply)
            return Fail(UpgradeText::NoResponse(link_.State, waitedSeconds));

        const int firstPage = bootArea ? 0 : Firmware::BootPages;
        link_.State.ProgressCaption = link_.State.LangText(ProgressCaptionText) + QStringLiteral("...");
        ui_.Progress(Progress::Show);
        ui_.Progress(Progress::Step, -1);
        // Example without the boot area: (32 - 4) pages x 8 blocks = 224 steps, one per block
        // frame.
        ui_.Progress(Progress::SetMaximum, (Firmware::PageCount - firstPage) * Firmware::BlocksPerPage);

        if (Refused(Send(BootStartFrame(bootArea)), false))
            return Fail(UpgradeText::BuildStart(link_.State));

        // Counts block frames and page copies only: 28 x 8 + 28 = 252 without the boot area, 288
        // with it.
        int commands = 0;
        for (int page = firstPage; page < Firmware::PageCount; ++page) {
            for (int block = 0; block < Firmware::BlocksPerPage; ++block) {
                // Cancel is checked only before a block, never between a page's last block and its
                // copy.
                if (Cancelled())
                    return Cancel(true);
                const QByteArray frame = BootBlockFrame(image, block, page);
                ++commands;
                if (Refused(Send(reinterpret_cast<const uint8_t*>(frame.constData()), int(frame.size())),
                            true))
                    return Fail(UpgradeText::WritingBlock(link_.State, block, page));
                ui_.Progress(Progress::Step, 1);
            }
            ++commands;
            if (Refused(Send(BootCopyPageFrame(page)), true))
                return Fail(UpgradeText::CopyingPage(link_.State, page));
        }

        // A stop that is not answered is harmless: the device restarts in its own time.
        if (Refused(Send(BootStopFrame()), false))
            return Fail(UpgradeText::Stopping(link_.State));

        // Any unanswered block or copy makes the end Unconfirmed, even though nothing was refused.
        if (unanswered_ > 0) {
            const QString message = UpgradeText::Unconfirmed(link_.State, unanswered_, commands);
            qCInfo(lcFirmware) << message;
            ui_.MsgBox(message, MsgKind::Warning, MsgButtons::Ok);
            return {UpgradeOutcome::Unconfirmed, unanswered_};
        }
        return {UpgradeOutcome::Completed, 0};
    }

private:
    TLink& link_;
    TClock& clock_;
    TUiHost& ui_;
    // Counted frames without a reply, over the whole run.
    int unanswered_ = 0;
    int64_t waitingSince_ = -1; // start of the wait for the boot loader; -1 when not waiting
    // Run sets it to 0 to match the first caption it shows.
    int shownSeconds_ = -1;
};
} // namespace

// Three paragraphs separated by a blank line; the seconds go into the second.
QString UpgradeText::NoResponse(const TAppState& state, int seconds) {
    // What Load all says of a silent line: nothing changed, and what to check.
    return QStringList{
        Said(state, 650, QStringLiteral("Error! No response!")),
        Said(state, 660,
             QStringLiteral("Nothing was changed on the device: the communicator did not answer "
                            "the firmware upgrade for %1 s."))
            .arg(seconds),
        Said(state, 661, QStringLiteral("Check that the communicator is powered.")) + ' ' +
            Said(state, 631,
                 QStringLiteral("Check the cable and the port, or use Options > Serial ports > "
                                "Check the port."))}
        .join(QStringLiteral("\n\n"));
}

QString UpgradeText::BuildStart(const TAppState& state) {
    return Said(state, 651, QStringLiteral("Error! Build start"));
}

QString UpgradeText::Stopping(const TAppState& state) {
    return Said(state, 654, QStringLiteral("Error stopping!"));
}

// The block number comes first, then the page, both counted as Run counts them.
QString UpgradeText::WritingBlock(const TAppState& state, int block, int page) {
    return Said(state, 652, QStringLiteral("Error writing block data! (%1-%2)")).arg(block).arg(page);
}

QString UpgradeText::CopyingPage(const TAppState& state, int page) {
    return Said(state, 653, QStringLiteral("Error copying to flash! (%1)")).arg(page);
}

// Example: 3 unanswered of 252 commands reads "did not answer 3 of the 252".
QString UpgradeText::Unconfirmed(const TAppState& state, int unanswered, int total) {
    return Said(state, 655,
                QStringLiteral("Upgrade not confirmed! The device did not answer %1 of the %2 block and page "
                               "commands. Check the device and repeat the upgrade."))
        .arg(unanswered)
        .arg(total);
}

QString UpgradeText::CancelledBeforeWriting(const TAppState& state) {
    return Said(state, 656,
                QStringLiteral("Firmware upgrade cancelled before anything was written: the device keeps its "
                               "firmware and returns to it."));
}

QString UpgradeText::CancelledWhileWriting(const TAppState& state) {
    return Said(state, 657,
                QStringLiteral("Firmware upgrade cancelled while writing: the device's firmware is incomplete. "
                               "Start the upgrade again before using the device."));
}

// No English fallback: an empty catalogue text leaves only "... N s".
QString WaitingCaption(const TAppState& state, int seconds) {
    return state.LangText(WaitingText) + QStringLiteral("... %1 s").arg(seconds);
}

// A new TSequence for each call, so the unanswered count and the wait start from zero.
TUpgradeResult SendFirmwareImage(TLink& link, const FirmwareImage& image, bool bootArea) {
    return TSequence(link).Run(image, bootArea);
}

TUpgradeResult UpgradeFirmware(TLink& link, const QString& name, bool bootArea, bool displayFile,
                               int section) {
    TUiHost& ui = UiOf(link.State);
    FirmwareImage image;
    QString error;
    const FirmwareLoad load =
        displayFile ? LoadDisplayFile(DisplayFilePath(link.State.LanguageDir(), name), image, error)
                    : LoadFirmwareFile(name, section, image, error);
    if (load == FirmwareLoad::NoSection) {
        ui.MsgBox(link.State.LangText(NoSectionText), MsgKind::Error, MsgButtons::Ok);
        return {};
    }
    if (load == FirmwareLoad::Failed) {
        ui.MsgBox(error, MsgKind::Warning, MsgButtons::Ok);
        return {};
    }
    return SendFirmwareImage(link, image, bootArea);
}

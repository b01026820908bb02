#pragma once
// The firmware upgrade: load and finish the firmware image, switch the device into its boot
// loader and send it the image page by page, with progress and messages as it goes.

#include "BootProtocol.h"
#include "FirmwareImage.h"

#include <QString>

struct TLink;

enum class UpgradeOutcome {
    NotStarted,  // the image could not be made, or the port not opened; nothing was sent
    Failed,      // the device refused or never answered; the error was shown, BootStop sent
    Cancelled,   // the user stopped it (the link's CancelRequested); said what the device holds
    Unconfirmed, // the sequence ran to its end but some blocks or page copies got no reply
    Completed,   // every command was confirmed
};

struct TUpgradeResult {
    UpgradeOutcome Outcome = UpgradeOutcome::NotStarted;
    // Block frames and page copies that got no reply.
    int Unanswered = 0;
};

struct TAppState;

// Messages of the sequence, from the catalogue (English when it has none).
namespace UpgradeText {
// No reply to any ping within seconds: nothing was changed, and what to check.
QString NoResponse(const TAppState& state, int seconds);
QString BuildStart(const TAppState& state);
QString Stopping(const TAppState& state);
QString WritingBlock(const TAppState& state, int block, int page);
QString CopyingPage(const TAppState& state, int page);
QString Unconfirmed(const TAppState& state, int unanswered, int total);
// Cancelled before any block was sent / while the blocks were being written.
QString CancelledBeforeWriting(const TAppState& state);
QString CancelledWhileWriting(const TAppState& state);
} // namespace UpgradeText

// The whole upgrade over the link's port, which must be open at 115200 bit/s, 8N1. name is a
// firmware file, or with displayFile a language name whose display file is sent instead;
// section picks the board section of a firmware file. Everything worth telling is shown
// through the link's user interface as it happens; the result is for callers that report an
// exit status. Pauses and time-outs run on the port's clock.
TUpgradeResult UpgradeFirmware(TLink& link, const QString& name, bool bootArea, bool displayFile,
                               int section);

// The progress caption while the console waits for the boot loader: text 409, "... ", the
// seconds waited so far and " s".
QString WaitingCaption(const TAppState& state, int seconds);

// The sequence on a finished image: entry command, pings, start, blocks and page copies, stop.
TUpgradeResult SendFirmwareImage(TLink& link, const FirmwareImage& image, bool bootArea);

#pragma once
// The firmware upgrade: load and finish the firmware image, switch the device into its boot
// loader and send it the image page by page, with progress and messages as it goes.

#include "BootProtocol.h"
#include "FirmwareImage.h"

#include <QString>

struct TLink;

enum class UpgradeOutcome {
    NotStarted,  // the image could not be made; nothing was sent
    Failed,      // the device refused or never answered; the error was shown, BootStop sent
    Unconfirmed, // the sequence ran to its end but some blocks or page copies got no reply
    Completed,   // every command was confirmed
};

struct TUpgradeResult {
    UpgradeOutcome Outcome = UpgradeOutcome::NotStarted;
    // Block frames and page copies that got no reply.
    int Unanswered = 0;
};

// Fixed messages of the sequence.
namespace UpgradeText {
inline const QString NoResponse = QStringLiteral("Error! No responce!");
inline const QString BuildStart = QStringLiteral("Error! Build start");
inline const QString Stopping = QStringLiteral("Error stopping!");
QString WritingBlock(int block, int page);
QString CopyingPage(int page);
QString Unconfirmed(int unanswered, int total);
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
struct TAppState;
QString WaitingCaption(const TAppState& state, int seconds);

// The sequence on a finished image: entry command, pings, start, blocks and page copies, stop.
TUpgradeResult SendFirmwareImage(TLink& link, const FirmwareImage& image, bool bootArea);

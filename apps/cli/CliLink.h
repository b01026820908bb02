#pragma once
// The port record and link of one command, set from the global options and the settings.

#include "Cli.h"
#include "LinkCommands.h"

#include <memory>

struct TCliLink {
    TComm Comm;
    std::unique_ptr<TLink> Link;
    explicit TCliLink(TCliContext& ctx) {
        // --port as given: the setting keeps one byte, and a port map may name ports beyond it.
        ctx.SetUpComm(Comm);
        Link = std::make_unique<TLink>(Comm, ctx.State);
        // The command reports its failures itself, in one message.
        Link->QuietFailures = true;
        Link->CancelRequested = Interrupted();
        ui_ = &ctx.Ui;
        ui_->Link = Link.get();
    }
    ~TCliLink() {
        CloseLink(*Link);
        ui_->Link = nullptr;
    }

  private:
    TCliUi* ui_;
};

// Prints a transfer command's lines and returns its status.
inline int Finish(const TLinkOutcome& outcome) {
    for (const QString& line : outcome.Out)
        PrintOut(line);
    for (const QString& message : outcome.Err)
        PrintErr(message);
    return outcome.Status;
}

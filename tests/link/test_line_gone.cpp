// A line that goes silent ends the command at the table where it went silent, in the events'
// Contact-ID row as anywhere else: the remaining tables are not each tried in vain.
#include "LinkCommands.h"
#include "LinkFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(LineGone, SilenceInTheContactIdRowCostsWhatItCostsElsewhere) {
    struct Outcome {
        int status = -1;
        int64_t ms = 0;
        QString err;
    };
    // send all and get all with the line cut at the first request for table.
    auto run = [](bool sending, uint16_t table) {
        TLinkEnv env;
        TSimulator sim({"--fault", "cut", "--fault-table", QString::number(table)});
        EXPECT_TRUE(sim.Started()) << sim.StartError.toStdString();
        env.Comm.DevicePath = sim.Device;
        env.Link->QuietFailures = true;
        TConfigImage image;
        InitConfigImage(image, "a", "b");
        const int64_t start = env.Clock.NowMs();
        const TLinkOutcome o = sending ? SendCommand(*env.Link, TLinkSection::All, image, false, false)
                                       : GetCommand(*env.Link, TLinkSection::All, image);
        return Outcome{o.Status, env.Clock.NowMs() - start, o.Err.join('\n')};
    };
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "send all" : "get all");
        const Outcome elsewhere = run(sending, 641), contactId = run(sending, 631);
        for (const Outcome* o : {&elsewhere, &contactId}) {
            EXPECT_EQ(o->status, LinkExit::Failed) << o->err.toStdString();
            // Said as a device that stopped answering, with the table where it stopped.
            EXPECT_TRUE(o->err.contains(T(sending ? 625 : 621))) << o->err.toStdString();
        }
        // The same few attempts in both places (3 attempts of about 6 s), not minutes.
        EXPECT_LT(contactId.ms, 30'000);
        EXPECT_LE(contactId.ms, elsewhere.ms + 2'000);
    }
}

} // namespace

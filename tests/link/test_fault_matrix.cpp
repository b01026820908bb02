// The tool's transfer commands against the simulator with a fault on one table at a time:
// exit 0 must mean that the file or the device is exactly right; any other status must name
// the table that was not transferred. The commands run in-process on the injected clock, so a
// silent table costs well under a second. A sample runs here; TALVO2_FAULT_MATRIX=full (as
// scripts/faults.sh -m sets it) runs every fault kind on every table of every command.
#include "ImageFields.h"
#include "LinkCommands.h"
#include "LinkFixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

enum class TOp { Get, Send, Verify, SendVerify };

struct TCommand {
    const char* Name;
    TOp Op;
    TLinkSection Section;
};

const TCommand kCommands[] = {
    {"get all", TOp::Get, TLinkSection::All},
    {"send all", TOp::Send, TLinkSection::All},
    {"verify all", TOp::Verify, TLinkSection::All},
    {"send all --verify", TOp::SendVerify, TLinkSection::All},
    {"get phonebook", TOp::Get, TLinkSection::Phonebook},
    {"get outputs", TOp::Get, TLinkSection::Outputs},
    {"get events", TOp::Get, TLinkSection::Events},
    {"get options", TOp::Get, TLinkSection::Options},
    {"get log", TOp::Get, TLinkSection::Log},
    {"send phonebook", TOp::Send, TLinkSection::Phonebook},
    {"send outputs", TOp::Send, TLinkSection::Outputs},
    {"send events", TOp::Send, TLinkSection::Events},
    {"send options", TOp::Send, TLinkSection::Options},
};

const char* const kKinds[] = {"silent", "corrupt", "wrong-code", "dup", "late"};

QList<uint16_t> EventTables() {
    QList<uint16_t> tables;
    for (int f = 0; f < 4; ++f)
        for (int k = 1; k <= 16; ++k)
            if (const uint16_t t = EventTable(f, k))
                tables << t;
    return tables;
}

// The tables a command's transfers touch, in order.
QList<uint16_t> TablesOf(TLinkSection section) {
    const QList<uint16_t> phonebook{101, 112, 123, 141, 181}, outputs{410, 419, 420, 429},
        options{300, 320, 321, 322, 323, 400, 500, 250};
    switch (section) {
    case TLinkSection::Phonebook:
        return phonebook;
    case TLinkSection::Outputs:
        return outputs;
    case TLinkSection::Events:
        return options + EventTables();
    case TLinkSection::Options:
        return options;
    case TLinkSection::Log:
        return {1, 2};
    case TLinkSection::All:
        return phonebook + outputs + EventTables() + options;
    }
    return {};
}

// The tables a message names: "(table 631)".
QList<uint16_t> NamedTables(const QString& text) {
    QList<uint16_t> tables;
    static const QRegularExpression pattern(QStringLiteral("\\(table (\\d+)\\)"));
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        tables << uint16_t(it.next().captured(1).toUInt());
    return tables;
}

// Where the data of a Contact-ID table stands in the image.
int ContactIdOffset(uint16_t table) {
    return TConfigImage::EventOffset(ContactIdEvent(table)) + 7;
}

void FillRandom(TConfigImage& image, quint32 seed) {
    QRandomGenerator rng(seed);
    for (auto& b : image.bytes)
        b = uint8_t(rng.bounded(256));
    for (int n = 1; n <= 32; ++n)
        image.SetEntryCustomerCode(n, QByteArray::number(0x10000 + rng.bounded(0xEFFFF), 16).right(5).toUpper());
    // Contact-ID digits as the events page keeps them, so that a difference reads plainly.
    for (int k = 1; k <= 15; ++k)
        for (int d = 0; d < 3; ++d)
            image.bytes[size_t(TConfigImage::EventOffset(k) + 7 + d)] = uint8_t(rng.bounded(10));
}

QByteArray Bytes(const TConfigImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), Image::Size);
}

bool WriteImage(const QString& path, const TConfigImage& image) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes(image)) == Image::Size;
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(Image::Size) : QByteArray();
}

// What one run left behind: the command's outcome, the file's image and the device's dump.
struct TResult {
    TLinkOutcome Outcome;
    QByteArray Image, Dump;
    bool Started = false;
};

class FaultMatrix : public ::testing::Test {
  protected:
    TLinkEnv env;
    TConfigImage device, file;

    void SetUp() override {
        // The installer's words, so that a message can be checked for the table it names.
        QDir(env.State.LanguageDir()).removeRecursively();
        CopyLanguages(env.Dir.path());
        ASSERT_TRUE(env.State.Catalogue.LoadLanguage(env.State.LanguageDir(), "English"));
        FillRandom(device, 1);
        FillRandom(file, 2);
        ASSERT_TRUE(WriteImage(Path("device.tv2"), device));
        QFile log(Path("log.txt"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        for (int r = 0; r < 40; ++r)
            log.write(QByteArray::number(1 + r % 200) + " " + QByteArray::number(r * 5) + " 3\n");
    }
    QString Path(const QString& name) const { return env.Dir.filePath(name); }

    TResult Run(const TCommand& c, const QStringList& fault) {
        TResult r;
        QFile::remove(Path("dump.tv2"));
        TSimulator sim(QStringList{"--image", Path("device.tv2"), "--dump", Path("dump.tv2"), "--log-records",
                                   Path("log.txt"), "--log-next", "40", "--late-ms", "700"} +
                       fault);
        if (!sim.Started()) {
            ADD_FAILURE() << sim.StartError.toStdString();
            return r;
        }
        r.Started = true;
        env.Comm.DevicePath = sim.Device;
        TLink& link = *env.Link;
        link.QuietFailures = true;
        link.Unsettled = link.AcksAstray = false;
        TConfigImage image = file;
        switch (c.Op) {
        case TOp::Get:
            r.Outcome = GetCommand(link, c.Section, image);
            break;
        case TOp::Send:
            r.Outcome = SendCommand(link, c.Section, file, false, false);
            break;
        case TOp::Verify:
            r.Outcome = VerifyCommand(link, c.Section, file, false);
            break;
        case TOp::SendVerify:
            r.Outcome = SendCommand(link, c.Section, file, true, false);
            break;
        }
        CloseLink(link);
        sim.Stop();
        r.Image = Bytes(image);
        r.Dump = ReadBytes(Path("dump.tv2"));
        return r;
    }

    // The run without faults that every faulted run is held against.
    const TResult& Reference(const TCommand& c) {
        auto it = references_.find(c.Name);
        if (it == references_.end()) {
            it = references_.emplace(c.Name, Run(c, {})).first;
            // verify compares the file with a device that holds another configuration.
            const bool differs = c.Op == TOp::Verify;
            EXPECT_EQ(it->second.Outcome.Status, differs ? LinkExit::Failed : LinkExit::Ok)
                << c.Name << ": " << it->second.Outcome.Err.join('\n').toStdString();
            EXPECT_EQ(it->second.Outcome.Out.isEmpty(), !differs) << c.Name;
        }
        return it->second;
    }

    // One command with one fault kind on one table.
    void Check(const TCommand& c, const char* kind, uint16_t table) {
        const TResult& ref = Reference(c);
        const TResult r = Run(c, {"--fault", kind, "--fault-table", QString::number(table)});
        if (!r.Started)
            return;
        const QString err = r.Outcome.Err.join('\n');
        const std::string where = std::string(c.Name) + ", " + kind + " on table " + std::to_string(table) +
                                  ", status " + std::to_string(r.Outcome.Status) + ": " + err.toStdString();
        const int status = r.Outcome.Status;
        ASSERT_TRUE(status == LinkExit::Ok || status == LinkExit::Failed || status == LinkExit::Partial) << where;
        // Whatever was not transferred is named. (verify's status 1 with the differences
        // printed is a comparison that went through.)
        const bool compared = c.Op == TOp::Verify && status == LinkExit::Failed && !r.Outcome.Out.isEmpty() &&
                              r.Outcome.Out.size() == ref.Outcome.Out.size();
        // The faulted table, or for a late reply one after it: a reply that comes late holds
        // back the answers that follow it, which may then come too late themselves.
        const QList<uint16_t> named = NamedTables(err);
        if (status != LinkExit::Ok && !compared) {
            const QList<uint16_t> tables = TablesOf(c.Section);
            const bool late = QLatin1String(kind) == QLatin1String("late");
            EXPECT_TRUE(named.contains(table) ||
                        (late && std::any_of(named.begin(), named.end(), [&](uint16_t n) {
                             return tables.indexOf(n) > tables.indexOf(table);
                         })))
                << where;
        }
        switch (c.Op) {
        case TOp::Get:
            // Exit 0: exactly what the device holds; otherwise the file's image is untouched.
            EXPECT_EQ(r.Image, status == LinkExit::Ok ? ref.Image : Bytes(file)) << where;
            break;
        case TOp::Send:
        case TOp::SendVerify:
            if (status == LinkExit::Ok) {
                EXPECT_EQ(r.Dump, ref.Dump) << where;
            } else if (status == LinkExit::Partial && c.Op == TOp::Send) {
                // Everything but the Contact-ID codes passed over, which keep the device's own.
                QByteArray expected = ref.Dump;
                for (uint16_t n : named) {
                    ASSERT_TRUE(ContactIdEvent(n) > 0) << where;
                    const int at = ContactIdOffset(n);
                    expected.replace(at, 3, Bytes(device).mid(at, 3));
                }
                EXPECT_EQ(r.Dump, expected) << where;
            }
            if (c.Op == TOp::SendVerify && status != LinkExit::Failed) {
                EXPECT_TRUE(r.Outcome.Out.isEmpty()) << where; // no false difference
            }
            break;
        case TOp::Verify: {
            // Every line printed is a true difference; a true difference not printed belongs to
            // a table named as not compared.
            for (const QString& line : r.Outcome.Out)
                EXPECT_TRUE(ref.Outcome.Out.contains(line)) << where << " printed " << line.toStdString();
            if (!r.Outcome.Out.isEmpty() || status == LinkExit::Partial) {
                for (const QString& line : ref.Outcome.Out)
                    if (!r.Outcome.Out.contains(line)) {
                        const bool notCompared = std::any_of(named.begin(), named.end(), [&](uint16_t n) {
                            const int k = ContactIdEvent(n);
                            return k > 0 && line.startsWith(QStringLiteral("events.%1.contact_id").arg(k));
                        });
                        EXPECT_TRUE(notCompared) << where << " left out " << line.toStdString();
                    }
            }
            EXPECT_NE(status, LinkExit::Ok) << where; // the file and the device differ
            break;
        }
        }
    }

  private:
    std::map<std::string, TResult> references_;
};

bool FullMatrix() {
    return qEnvironmentVariable("TALVO2_FAULT_MATRIX") == QLatin1String("full");
}

TEST_F(FaultMatrix, EveryCommandWithEachFaultOnATable) {
    if (FullMatrix()) {
        for (const TCommand& c : kCommands)
            for (const char* kind : kKinds)
                for (uint16_t table : TablesOf(c.Section))
                    Check(c, kind, table);
        return;
    }
    // The sample: every command with two kinds, each on another of its tables (every kind
    // comes with several commands), and the Contact-ID row that the device may answer wrongly.
    int n = 0;
    for (const TCommand& c : kCommands) {
        const QList<uint16_t> tables = TablesOf(c.Section);
        for (int i : {0, 2}) {
            Check(c, kKinds[(n + i) % std::size(kKinds)], tables[(n * 7 + i * 3) % tables.size()]);
        }
        ++n;
    }
    const struct {
        int command;
        const char* kind;
        uint16_t table;
    } contactId[] = {{0, "wrong-code", 631}, {1, "corrupt", 672}, {2, "corrupt", 638},
                     {3, "wrong-code", 631}, {6, "silent", 633},  {11, "corrupt", 677}};
    for (const auto& s : contactId)
        Check(kCommands[s.command], s.kind, s.table);
}

} // namespace

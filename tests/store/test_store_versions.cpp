// Which saves ask about another version. Only a save or a delete by another user or another
// workstation since this one saw the customer asks; a save of one's own makes the saved version
// the one seen, in the command-line tool (a fresh process per command, the log remembering the
// loads) as in the console (one data module for the whole run).
#include "CustomerLog.h"
#include "StoreFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {
enum class Op { Load, Save, Delete };
enum class Kind { Tool, Console };

struct TActor {
    const char* user;
    const char* workstation;
    Kind kind;
};
constexpr TActor kAnnaTool{"anna", "desk-1", Kind::Tool};
constexpr TActor kBrunoTool{"bruno", "desk-2", Kind::Tool};
constexpr TActor kAnnaOtherDesk{"anna", "desk-2", Kind::Tool};
constexpr TActor kAnnaConsole{"anna", "desk-1", Kind::Console};
constexpr TActor kBrunoConsole{"bruno", "desk-2", Kind::Console};

struct TStep {
    TActor actor;
    Op op;
    bool asks = false; // a save: whether it asks (answered Yes)
};

struct TSequence {
    const char* name;
    std::vector<TStep> steps;
};

const TSequence kSequences[] = {
    {"tool load, save, save", {{kAnnaTool, Op::Load}, {kAnnaTool, Op::Save}, {kAnnaTool, Op::Save}}},
    {"tool save, save without a load", {{kAnnaTool, Op::Save}, {kAnnaTool, Op::Save}}},
    {"tool, two users interleaved",
     {{kAnnaTool, Op::Load},
      {kBrunoTool, Op::Load},
      {kAnnaTool, Op::Save},
      {kBrunoTool, Op::Save, true},
      {kBrunoTool, Op::Save},
      {kAnnaTool, Op::Save, true},
      {kAnnaTool, Op::Save}}},
    {"console tab after its own save",
     {{kAnnaConsole, Op::Load},
      {kAnnaConsole, Op::Save},
      {kAnnaConsole, Op::Save},
      {kBrunoConsole, Op::Load},
      {kBrunoConsole, Op::Save},
      {kAnnaConsole, Op::Save, true},
      {kAnnaConsole, Op::Save}}},
    {"console and tool of the same user and workstation",
     {{kAnnaConsole, Op::Load}, {kAnnaTool, Op::Load}, {kAnnaTool, Op::Save}, {kAnnaConsole, Op::Save}}},
    {"same user at another workstation", {{kAnnaTool, Op::Load}, {kAnnaOtherDesk, Op::Save}, {kAnnaTool, Op::Save, true}}},
    {"deleted by another after the load",
     {{kAnnaTool, Op::Load}, {kBrunoTool, Op::Delete}, {kAnnaTool, Op::Save, true}, {kAnnaTool, Op::Save}}},
    {"deleted by another, console", {{kAnnaConsole, Op::Load}, {kBrunoTool, Op::Delete}, {kAnnaConsole, Op::Save, true}}},
    {"deleted by oneself after the load", {{kAnnaTool, Op::Load}, {kAnnaTool, Op::Delete}, {kAnnaTool, Op::Save}}},
};

class VersionsTest : public StoreEngineTest {
protected:
    // A console: its data module for the whole run, and the version its open customer was
    // loaded or last saved at, as its document keeps it.
    struct TConsole {
        std::unique_ptr<TModuloDati> module;
        TSeenVersion seen;
    };
    std::map<std::string, TConsole> consoles;

    std::unique_ptr<TModuloDati> Module(const TActor& a) {
        auto m = MakeModule();
        m->User = a.user;
        m->Workstation = a.workstation;
        return m;
    }
    // The console the actor works with (a new one per tool command, which keeps nothing).
    TConsole& For(const TActor& a, TConsole& tool) {
        if (a.kind == Kind::Tool)
            return tool = TConsole{Module(a), std::nullopt};
        TConsole& c = consoles[std::string(a.user) + "@" + a.workstation];
        if (!c.module)
            c.module = Module(a);
        return c;
    }
    // Runs a step as the tool or the console runs it; returns whether a question was asked.
    bool Step(const TStep& s, const QString& code, int n) {
        TConsole tool;
        TConsole& console = For(s.actor, tool);
        TModuloDati& m = *console.module;
        TConfigImage im{};
        InitConfigImage(im, "N", "M");
        im.SetNome("Rossi");
        FillStoredAreas(im, uint8_t(n));
        state.CurrentImage = &im;
        const qsizetype asked = ui.messages.size();
        ui.answers = {MsgResult::Yes};
        switch (s.op) {
        case Op::Load: {
            const TStoreAnswer<TStoredVersion> loaded = LoadOpen(m, code);
            EXPECT_TRUE(Done(loaded));
            if (loaded)
                console.seen = *loaded;
            if (loaded && s.actor.kind == Kind::Tool) {
                EXPECT_TRUE(Done(RecordLoad(m, code, *loaded)));
            }
            break;
        }
        case Op::Save: {
            if (s.actor.kind == Kind::Tool) {
                const TStoreAnswer<TSeenVersion> last = LastLoadOf(m, code);
                EXPECT_TRUE(Done(last));
                if (last)
                    console.seen = *last;
            }
            const TSaveResult saved = SaveThroughUi(m, code, console.seen);
            EXPECT_TRUE(saved) << saved.Reason().toStdString();
            if (saved)
                console.seen = saved.Version();
            EXPECT_EQ(Value("Miscellaneous", "SELECT DataEventi FROM \"Miscellaneous\" WHERE Codice = ?", {code})
                          .toByteArray(),
                      im.Section(Image::EventiOffset, Image::EventiSize))
                << "the save stored the image";
            break;
        }
        case Op::Delete:
            EXPECT_TRUE(Done(DeleteCustomer(m, code)));
            console.seen.reset();
            break;
        }
        return ui.messages.size() > asked;
    }
};
} // namespace

TEST_P(VersionsTest, OnlyAnotherUsersOrWorkstationsChangeAsks) {
    int n = 0;
    for (const TSequence& seq : kSequences) {
        SCOPED_TRACE(seq.name);
        consoles.clear();
        const QString code = QStringLiteral("%1").arg(++n, 10, 10, QChar('0'));
        // Stored first by someone else.
        std::unique_ptr<TModuloDati> setup = Module({"carla", "office", Kind::Tool});
        image.SetNome("Rossi");
        state.CurrentImage = &image;
        ASSERT_TRUE(SaveThroughUi(*setup, code)) << state.ErrorText.toStdString();
        int i = 0;
        for (const TStep& s : seq.steps) {
            ++i;
            const bool asked = Step(s, code, n * 16 + i);
            EXPECT_EQ(asked, s.asks) << "step " << i << " (" << s.actor.user << "@" << s.actor.workstation << ")"
                                     << (asked ? ": " + ui.messages.last().toStdString() : std::string());
        }
    }
}

// The question about a delete names who deleted it; No stores nothing.
TEST_P(VersionsTest, ASaveOfACustomerDeletedByAnotherAsksNamingWhoAndWhen) {
    const QString code = "00000000D1";
    auto anna = Module(kAnnaConsole), bruno = Module(kBrunoTool);
    anna->Now = [] { return QDateTime(QDate(2025, 4, 1), QTime(17, 0), Qt::UTC); };
    bruno->Now = [] { return QDateTime(QDate(2025, 4, 2), QTime(8, 15), Qt::UTC); };
    image.SetNome("Rossi");
    ASSERT_TRUE(SaveThroughUi(*anna, code));
    const TStoreAnswer<TStoredVersion> loaded = LoadOpen(*anna, code);
    ASSERT_TRUE(Done(loaded));
    ASSERT_TRUE(Done(DeleteCustomer(*bruno, code)));
    ui.answers = {MsgResult::No};
    EXPECT_EQ(SaveThroughUi(*anna, code, *loaded).Outcome(), TSaveOutcome::Declined);
    ASSERT_EQ(ui.messages.size(), 1);
    const QString when = QDateTime(QDate(2025, 4, 2), QTime(8, 15), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm");
    EXPECT_TRUE(ui.messages[0].startsWith("Customer " + code + " was deleted by bruno at workstation desk-2 on " + when))
        << ui.messages[0].toStdString();
    EXPECT_EQ(Value("Accounts", "SELECT count(*) FROM \"Accounts\" WHERE Codice = ?", {code}).toInt(), 0);
}

// A name (or another account text) holding the character 0 is refused on both engines, and
// nothing is stored.
TEST_P(VersionsTest, AnAccountTextHoldingTheCharacterZeroIsRefused) {
    for (const auto& set : std::vector<std::function<void(TConfigImage&)>>{
             [](TConfigImage& im) { im.SetNome(QString("Ros") + QChar(0) + "si"); },
             [](TConfigImage& im) { im.SetNote(QString("a") + QChar(0)); }}) {
        TConfigImage im{};
        InitConfigImage(im, "N", "M");
        set(im);
        state.CurrentImage = &im;
        state.ErrorText.clear();
        const TSaveResult refused = SaveThroughUi(*dm, "0000000001");
        EXPECT_EQ(refused.Outcome(), TSaveOutcome::Failed);
        EXPECT_TRUE(refused.Reason().contains("character 0")) << refused.Reason().toStdString();
    }
    EXPECT_EQ(Value("Accounts", "SELECT count(*) FROM \"Accounts\"").toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, VersionsTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL), EngineName);

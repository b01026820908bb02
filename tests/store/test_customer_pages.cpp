// The customer list read a window at a time and sorted by the store: the same rows in the same
// order as the whole list sorted in memory the way the list always sorted it (a stable sort by
// the texts' single-byte codes after each click), on both engines, with ties, empty fields
// and no values; and the tool's list written row by row, byte for byte as before.
#include "CustomerPages.h"
#include "ListCensus.h"
#include "ProgramRun.h"
#include "StoreFixture.h"
#include "TextCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// The list as the dialog ordered it before the store did: the list in code order, then one
// stable sort per click.
// The order a sequence of header clicks makes, and its name for a failure's trace.
TListOrder ClickedOrder(const std::vector<TListKey>& clicks, QString& name) {
    TListOrder order;
    for (const TListKey& k : clicks) {
        order.SortBy(k.Column, k.Descending);
        name += QString("%1%2 ").arg(k.Column).arg(k.Descending ? "v" : "^");
    }
    return order;
}

std::vector<TAccountRecord> SortedInMemory(std::vector<TAccountRecord> rows,
                                           const std::vector<TListKey>& clicks) {
    for (const TListKey& k : clicks) {
        auto text = [&](const TAccountRecord& r) {
            const QString* t[] = {&r.Codice, &r.Nome, &r.Comune, &r.DescrImpianto};
            return ToAnsi(*t[k.Column]);
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const TAccountRecord& a, const TAccountRecord& b) {
            const QByteArray x = text(a), y = text(b);
            const int r = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
            const int order = r != 0 ? r : (x.size() < y.size() ? -1 : x.size() > y.size());
            return k.Descending ? order > 0 : order < 0;
        });
    }
    return rows;
}

QString RowText(const TAccountRecord& r) {
    return QStringList{r.Codice, r.Nome, r.Comune, r.DescrImpianto}.join('|');
}

class ListWindowTest : public StoreEngineTest {
  protected:
    void TearDown() override {
        TCustomerPages::GroupRows = 0;
        TListCensus::Spacing = 1000;
        TListCensus::Chunk = 20000;
        StoreEngineTest::TearDown();
    }
    void Put(const QString& code, const QVariant& name, const QVariant& town, const QVariant& plant,
             int centrale) {
        Run("Accounts",
            "INSERT INTO \"Accounts\" (Codice, Nome, Comune, DescrImpianto, Centrale, Telefono) VALUES "
            "(?,?,?,?,?,?)",
            {code, name, town, plant, centrale, "0" + code.right(3)});
    }
    void FillWithTies() {
        const QString s[] = {QString::fromUtf8("€uro"),
                             QString::fromUtf8("Šara"),
                             QString::fromUtf8("“Casa”"),
                             QString::fromUtf8("ÿ"),
                             QString::fromUtf8("Àlfa"),
                             QString::fromUtf8("œuvre"),
                             "B",
                             "b",
                             "Z",
                             "",
                             "a",
                             "B "};
        const QVariant towns[] = {"Como", "como", "", QVariant(), "Lecco", QString::fromUtf8("Cantù"),
                                  "Como"};
        const QVariant plants[] = {"", QVariant(), "Villa", "", "villa", QString::fromUtf8("Villa – est")};
        int n = 0;
        for (int round = 0; round < 3; ++round)
            for (const QString& name : s) {
                ++n;
                const QString code = QString("%1").arg((n * 7919) % 1000, 10, 10, QChar('0'));
                const QVariant nameValue = (n % 9 == 0) ? QVariant() : QVariant(name);
                Put(code, nameValue, towns[n % 7], plants[n % 6], n % 5 == 0 ? 1 : (n % 3 == 0 ? -1 : 2));
            }
        // Texts longer than their fields: ordered by what the list shows of them.
        Put("0000000999", QString(60, 'k') + "b", QString(55, 'm'), QString(120, 'p'), 2);
        Put("0000000998", QString(60, 'k') + "a", QString(55, 'm'), QString(120, 'p'), 2);
    }
};

TEST_P(ListWindowTest, WindowsGiveTheRowsOfTheWholeListInTheSameOrder) {
    FillWithTies();
    // The table files may hold rows without a code (a server's key refuses them).
    if (!OnServer())
        for (const char* name : {"Nocode", "B"})
            Run("Accounts", "INSERT INTO \"Accounts\" (Codice, Nome, Comune, Centrale) VALUES (NULL, ?, 'Como', 2)",
                {QString::fromLatin1(name)});
    const TStoreAnswer<std::vector<TAccountRecord>> read = ReadCustomerList(*dm);
    ASSERT_TRUE(Done(read));
    const std::vector<TAccountRecord>& whole = *read;
    ASSERT_GT(whole.size(), 25u);
    TCustomerPages pages(*dm);
    const qint64 total = pages.Count();
    ASSERT_EQ(total, qint64(whole.size()));

    // Clicks on the headers, each a stable sort of what was shown.
    const std::vector<std::vector<TListKey>> table = {
        {},
        {{0, true}},
        {{1, false}},
        {{1, true}},
        {{2, false}},
        {{2, true}},
        {{3, false}},
        {{3, true}},
        {{1, false}, {2, false}},
        {{1, true}, {2, false}},
        {{1, false}, {3, true}, {2, false}},
        {{2, false}, {1, false}, {2, true}},
        {{3, false}, {2, true}, {1, false}, {0, false}},
        {{1, false}, {0, true}},
        // Two keys, the first with a group of half the list (empty descriptions), in each
        // combination of directions.
        {{1, false}, {3, false}},
        {{1, true}, {3, false}},
        {{2, false}, {3, true}},
        {{2, true}, {3, true}},
        {{3, false}, {2, true}},
    };
    // Each order twice: groups of equal keys sorted (as small ones are), then walked along the
    // next key's index (as large ones are).
    for (size_t n = 0; n < 2 * table.size(); ++n) {
        const std::vector<TListKey>& clicks = table[n % table.size()];
        TCustomerPages::GroupRows = n < table.size() ? 0 : 2;
        QString name;
        const TListOrder order = ClickedOrder(clicks, name);
        SCOPED_TRACE(
            (name + QString("groups walked from %1 rows").arg(TCustomerPages::GroupRows)).toStdString());
        QStringList expected, windowed;
        for (const TAccountRecord& r : SortedInMemory(whole, clicks))
            expected << RowText(r);
        // Windows of a few rows, read from the nearer end of the list each.
        std::vector<TListRow> rows;
        for (qint64 first = 0; first < total; first += 4)
            for (TListRow& r : pages.Rows(first, 4, order, total))
                rows.push_back(std::move(r));
        for (const TListRow& r : rows)
            windowed << RowText(r.Record);
        EXPECT_EQ(windowed, expected);
        // Scrolling: each window continued from the row next to it, forwards from the first
        // row and backwards from the last, gives the same rows.
        QStringList forwards{windowed.first()}, backwards{windowed.last()};
        for (QVariant at = rows.front().Id;;) {
            const auto next = pages.RowsNextTo(at, false, 3, order);
            ASSERT_TRUE(next.has_value());
            for (const TListRow& r : *next)
                forwards << RowText(r.Record);
            if (next->size() < 3)
                break;
            at = next->back().Id;
        }
        for (QVariant at = rows.back().Id;;) {
            const auto previous = pages.RowsNextTo(at, true, 3, order);
            ASSERT_TRUE(previous.has_value());
            QStringList texts;
            for (const TListRow& r : *previous)
                texts << RowText(r.Record);
            backwards = texts + backwards;
            if (previous->size() < 3)
                break;
            at = previous->front().Id;
        }
        EXPECT_EQ(forwards, expected);
        EXPECT_EQ(backwards, expected);
        // Each row is found again where it stands (the selection kept across a sort).
        for (size_t i = 0; i < rows.size(); i += 5)
            EXPECT_EQ(pages.RowOf(rows[i].Id, order), qint64(i)) << windowed[qsizetype(i)].toStdString();
    }
}

// A census taken in one order: what each of its stages answered.
struct TCensusAnswers {
    qint64 Counted = -1, Count = -1;
    std::vector<QVariant> Landmarks;
    QHash<QString, qint64> Places; // id as text -> row
    QHash<QString, QStringList> Pages; // id as text -> the ids of the page it stands on
    QString Failure;
    bool Finished = false;
};

TCensusAnswers TakeCensus(const TModuloDati& dm, const TCensusRequest& request) {
    TListCensus census(TListSource::Of(dm), nullptr);
    TCensusAnswers a;
    QEventLoop loop;
    QObject::connect(&census, &TListCensus::Placed,
                     [&](quint64, const QVariant& id, qint64 row, std::shared_ptr<const std::vector<TListRow>> page) {
                         a.Places.insert(id.toString(), row);
                         if (page)
                             for (const TListRow& r : *page)
                                 a.Pages[id.toString()] << r.Id.toString();
                     });
    QObject::connect(&census, &TListCensus::Counted, [&](quint64, qint64 count) { a.Counted = count; });
    QObject::connect(&census, &TListCensus::Finished,
                     [&](quint64, qint64 count, std::shared_ptr<const std::vector<QVariant>> landmarks) {
                         a.Count = count;
                         a.Landmarks = *landmarks;
                         a.Finished = true;
                         loop.quit();
                     });
    QObject::connect(&census, &TListCensus::Failed, [&](quint64, const QString& reason) {
        a.Failure = reason;
        loop.quit();
    });
    census.Start(request);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return a;
}

// A far page read from the landmark before it (passing over the rows after the landmark) is the
// page a count of every row before it reads, in every order; the census counts the list and
// places the rows asked for. Landmarks every 3 rows and chunks of 5 rows show it on a small list.
TEST_P(ListWindowTest, PagesReadFromLandmarksAreThePagesACountReads) {
    FillWithTies();
    if (!OnServer())
        for (const char* name : {"Nocode", "B"})
            Run("Accounts", "INSERT INTO \"Accounts\" (Codice, Nome, Comune, Centrale) VALUES (NULL, ?, 'Como', 2)",
                {QString::fromLatin1(name)});
    TListCensus::Spacing = 3;
    TListCensus::Chunk = 5;
    TCustomerPages pages(*dm);
    const qint64 total = pages.Count();
    const std::vector<std::vector<TListKey>> table = {
        {},
        {{0, true}},
        {{1, false}},
        {{1, true}},
        {{2, false}},
        {{3, true}},
        {{1, false}, {2, false}},
        {{3, false}, {2, true}, {1, false}},
        {{1, false}, {3, false}},
        {{1, true}, {3, false}},
        {{2, false}, {3, true}},
    };
    for (size_t n = 0; n < 2 * table.size(); ++n) {
        const std::vector<TListKey>& clicks = table[n % table.size()];
        TCustomerPages::GroupRows = n < table.size() ? 0 : 2;
        QString name;
        const TListOrder order = ClickedOrder(clicks, name);
        SCOPED_TRACE(
            (name + QString("groups walked from %1 rows").arg(TCustomerPages::GroupRows)).toStdString());
        const std::vector<TListRow> whole = pages.Rows(0, int(total), order, total);
        ASSERT_EQ(qint64(whole.size()), total);
        TCensusRequest request;
        request.Order = order;
        for (const size_t at : {size_t(0), size_t(7), whole.size() - 1})
            request.Wanted << whole[at].Id;
        request.PageRows = 4;
        const TCensusAnswers a = TakeCensus(*dm, request);
        ASSERT_TRUE(a.Finished) << a.Failure.toStdString();
        EXPECT_EQ(a.Counted, total);
        EXPECT_EQ(a.Count, total);
        ASSERT_EQ(qint64(a.Landmarks.size()), total / 3);
        for (const size_t at : {size_t(0), size_t(7), whole.size() - 1}) {
            EXPECT_EQ(a.Places.value(whole[at].Id.toString(), -2), qint64(at));
            // With the page of 4 rows it stands on (the last one shorter).
            QStringList page;
            for (size_t i = at / 4 * 4; i < std::min(whole.size(), at / 4 * 4 + 4); ++i)
                page << whole[i].Id.toString();
            EXPECT_EQ(a.Pages.value(whole[at].Id.toString()), page) << at;
        }
        for (size_t i = 0; i < a.Landmarks.size(); ++i)
            EXPECT_EQ(a.Landmarks[i], whole[(i + 1) * 3 - 1].Id) << i;
        // Every window of 4 rows from row 3 on, read from the landmark before it.
        for (qint64 first = 3; first < total; ++first) {
            const qint64 landmark = first / 3;
            const auto rows = pages.RowsNextTo(a.Landmarks[size_t(landmark - 1)], false, 4, order, int(first - landmark * 3));
            ASSERT_TRUE(rows.has_value());
            QStringList got, expected;
            for (const TListRow& r : *rows)
                got << RowText(r.Record);
            for (qint64 i = first; i < std::min(total, first + 4); ++i)
                expected << RowText(whole[size_t(i)].Record);
            EXPECT_EQ(got, expected) << "from row " << first;
        }
    }
    // A row no longer listed has no place.
    Run("Accounts", "DELETE FROM \"Accounts\" WHERE Codice = '0000000999'");
    TCensusRequest gone;
    gone.Wanted << (OnServer() ? QVariant("0000000999") : QVariant(qint64(999999)));
    const TCensusAnswers a = TakeCensus(*dm, gone);
    ASSERT_TRUE(a.Finished) << a.Failure.toStdString();
    EXPECT_EQ(a.Count, total - 1);
    EXPECT_EQ(a.Places.value(gone.Wanted[0].toString(), -2), -1);
}

TEST_P(ListWindowTest, TheListsIndexesAreMadeAndEveryOrderWalksOne) {
    // Made at start, for a store that existed before them too.
    const QString count = OnServer()
                              ? "SELECT count(*) FROM pg_indexes WHERE indexname LIKE 'accountslist%'"
                              : "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE "
                                "'accountslist%'";
    // The table files have one more, of the other consoles' rows, to count the list quickly.
    EXPECT_EQ(Value("Accounts", count).toInt(), 1 + 2 * kListSortColumns + (OnServer() ? 0 : 1));
    if (OnServer())
        return; // a server's planner picks by the table's size; the bench shows its figures
    // On the table files the engine walks an index for every single sort, from either end: it
    // never sorts the table.
    FillWithTies();
    auto c = Connect("Accounts");
    std::vector<TListOrder> orders{{}};
    for (int column = 0; column < kListSortColumns; ++column)
        for (const bool descending : {false, true}) {
            TListOrder order;
            order.SortBy(column, descending);
            orders.push_back(order);
        }
    for (const TListOrder& order : orders)
        for (const bool fromEnd : {false, true}) {
            QSqlQuery q =
                c->Exec("EXPLAIN QUERY PLAN " + ListWindowSql(*c, "Accounts", order, fromEnd), {10, 0});
            QString plan;
            while (q.next())
                plan += q.value(3).toString() + "; ";
            EXPECT_FALSE(plan.contains("TEMP B-TREE")) << plan.toStdString();
            EXPECT_TRUE(plan.contains("accountslist")) << plan.toStdString();
        }
}

TEST_P(ListWindowTest, TheToolWritesTheListAsItAlwaysDid) {
    if (OnServer())
        GTEST_SKIP()
            << "the tool reads the same windows on a server; its output is checked on the table files";
    if (!QFileInfo::exists(TALVO_BIN_DIR "/talvo2"))
        GTEST_SKIP() << "talvo2 is not built";
    auto run = [&](const QStringList& args) {
        const TProgramRun r = RunTalvo2(
            QStringList{"--dir", tmp.path(), "--quiet", "customer", "list"} + args, {{}, {}, 30000});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return r.outBytes;
    };
    // The text the tool printed when it built the whole list in memory.
    auto before = [&](bool json) {
        const TStoreAnswer<std::vector<TAccountRecord>> read = ReadCustomerList(*dm);
        EXPECT_TRUE(Done(read));
        const std::vector<TAccountRecord> customers = read ? *read : std::vector<TAccountRecord>();
        if (json) {
            QJsonArray array;
            for (const TAccountRecord& r : customers)
                array.append(QJsonObject{{"Codice", r.Codice},
                                         {"Nome", r.Nome},
                                         {"Indirizzo", r.Indirizzo},
                                         {"Comune", r.Comune},
                                         {"Telefono", r.Telefono},
                                         {"DescrImpianto", r.DescrImpianto},
                                         {"LastChange", DaysToDbValue(r.LastChange).toString()},
                                         {"Note", r.Note},
                                         {"Centrale", r.Centrale}});
            return (QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed() + '\n')
                .toUtf8();
        }
        if (customers.empty())
            return QByteArray();
        QList<QStringList> rows{
            {state.LangText(128), state.LangText(129), state.LangText(130), state.LangText(131)}};
        for (const TAccountRecord& r : customers)
            rows.append({r.Codice, r.Nome, r.Comune, r.DescrImpianto});
        qsizetype widths[3] = {0, 0, 0};
        for (const QStringList& row : rows)
            for (int c = 0; c < 3; ++c)
                widths[c] = std::max(widths[c], row[c].size());
        QStringList lines;
        for (const QStringList& row : rows)
            lines << (row[0].leftJustified(widths[0]) + "  " + row[1].leftJustified(widths[1]) + "  " +
                      row[2].leftJustified(widths[2]) + "  " + row[3])
                         .trimmed();
        return (lines.join('\n') + '\n').toUtf8();
    };
    // The tool speaks English as the test does.
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("Language/English")));
    ASSERT_TRUE(QFile::copy(SourceLanguageDir() + "/English/English.ln2",
                            tmp.filePath("Language/English/English.ln2")));
    EXPECT_EQ(run({}), before(false)) << "an empty list";
    EXPECT_EQ(run({"--json"}), before(true));
    Put("0000000007", "Solo", "Como", "", 2);
    EXPECT_EQ(run({}), before(false)) << "one customer";
    EXPECT_EQ(run({"--json"}), before(true));
    FillWithTies();
    EXPECT_EQ(run({}), before(false));
    EXPECT_EQ(run({"--json"}), before(true));
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, ListWindowTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         EngineName);

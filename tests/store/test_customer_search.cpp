// Finding customers by any of their fields, on the table files and on the server.
#include "CustomerSearch.h"
#include "SearchIndex.h"
#include "StoreCopy.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
class SearchTest : public StoreEngineTest {
protected:
    // Stores a customer through the ordinary save.
    void Save(const QString& code, const QString& name, const std::function<void(TConfigImage&)>& fill = {}) {
        InitConfigImage(image, "Number", "Message", QDate(2020, 1, 1));
        image.SetCodice(code);
        image.SetNome(name);
        if (fill)
            fill(image);
        ASSERT_TRUE(SaveThroughUi(*dm, code)) << state.ErrorText.toStdString();
    }
    // The hits of one search as the list shows them, and "more" when there are more.
    QStringList Hits(TCustomerSearch& search, const QString& text, int limit) {
        const TSearchResult r = search.Find(text, limit);
        EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
        QStringList out;
        for (const TSearchHit& h : r.Hits)
            out << h.Codice + " " + SearchHitText(state, h);
        if (r.More)
            out << "more";
        return out;
    }
    QStringList Found(const QString& text) {
        const TSearchResult r = FindCustomers(*dm, text);
        EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
        QStringList out;
        for (const TSearchHit& h : r.Hits)
            out << h.Codice + " " + SearchHitText(state, h);
        return out;
    }
};
} // namespace

TEST(SearchFoldTest, CaseAccentsBlanksAndNumbers) {
    EXPECT_EQ(SearchFold("  Città   di\tCANTÙ "), "citta di cantu");
    EXPECT_EQ(SearchFold("ÆRØ Ōsaka"), "ærø osaka");
    EXPECT_EQ(SearchFold(QString("a") + QChar(0x1F) + QChar(0x02) + "b"), "ab");
    EXPECT_EQ(DialForm("02 1234-5678"), "0212345678");
    EXPECT_EQ(DialForm("+39 (02) 12,34"), "390212,34");
    EXPECT_EQ(DialForm("Via Roma 12"), "");
    EXPECT_EQ(DialForm(" , "), "");
}

TEST_P(SearchTest, EachFieldKindFindsItsCustomerAndSaysWhere) {
    Save("0000000001", "Mario Rossi", [](TConfigImage& im) {
        im.SetIndirizzo("Via Garibaldi 7");
        im.SetComune("Cantù");
        im.SetTelefono("031 55 66 77");
        im.SetDescrImpianto("Villetta a schiera");
        im.SetNote("Cane in giardino");
        im.SetEntryDescription(3, "Caserma Carabinieri");
        im.SetEntryNumber(3, "0212345678");
        im.SetEntryType(3, 1);
        im.SetEntryNumber(5, "0,0399887766");
        im.SetEntryType(6, 0xFF); // bytes never written: no entry in use
    });
    Save("0000000002", "Anna Bianchi", [](TConfigImage& im) { im.SetComune("Como"); });

    struct Case {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"000001", "0000000001 Code: 0000000001"},
        {"mario ROSSI", "0000000001 Name: Mario Rossi"},
        {"garibaldi", "0000000001 Address: Via Garibaldi 7"},
        {"CANTU", "0000000001 Town: Cantù"},
        {"55 66", "0000000001 Telephone: 031 55 66 77"},
        {"0315566", "0000000001 Telephone: 031 55 66 77"},
        {"schiera", "0000000001 Installation description: Villetta a schiera"},
        {"giardino", "0000000001 Note: Cane in giardino"},
        {"carabinieri", "0000000001 Phonebook entry 3: Caserma Carabinieri"},
        {"02 1234 5678", "0000000001 Phonebook entry 3: 0212345678"},
        {"0,03998", "0000000001 Phonebook entry 5: 0,0399887766"},
        {"bianchi", "0000000002 Name: Anna Bianchi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Found(c.typed), QStringList{c.expected}) << c.typed;

    // Both customers have an "o" in their name; nothing has "zzz"; the default descriptions of
    // unused entries find nobody.
    EXPECT_EQ(Found("o").size(), 2);
    const TSearchResult none = FindCustomers(*dm, "zzz");
    EXPECT_TRUE(none.Hits.empty());
    EXPECT_TRUE(none.Error.isEmpty());
    EXPECT_TRUE(Found("Number 9").isEmpty());
    EXPECT_TRUE(Found("Number 6").isEmpty());
    EXPECT_TRUE(Found("   ").isEmpty());

    // At most limit hits, and it says there were more.
    const TSearchResult one = FindCustomers(*dm, "o", 1);
    ASSERT_EQ(one.Hits.size(), 1u);
    EXPECT_TRUE(one.More);
}

TEST_P(SearchTest, QuotesAndWildcardsAreMatchedLiterally) {
    Save("0000000001", "O'Brien 100%_ok");
    Save("0000000002", "Obrien 1000 ok");
    EXPECT_EQ(Found("o'brien"), QStringList{"0000000001 Name: O'Brien 100%_ok"});
    EXPECT_EQ(Found("100%"), QStringList{"0000000001 Name: O'Brien 100%_ok"});
    EXPECT_EQ(Found("%_"), QStringList{"0000000001 Name: O'Brien 100%_ok"});
    EXPECT_TRUE(Found("'; DROP TABLE \"Accounts\"; --").isEmpty());
    EXPECT_EQ(Found("obrien").size(), 1);
}

// The descriptions of many hits are read together; each hit still shows its own entry, also
// for codes with characters that a list of values has to quote.
TEST_P(SearchTest, HitsInDescriptionsShowTheirOwnEntriesAsWritten) {
    const QStringList codes = {"A\"1", "B\\2", "{C,3}", "D 4", "E'5", "F\"\\,{}6"};
    QStringList expected;
    for (int i = 0; i < codes.size(); ++i) {
        const int entry = 2 + i * 5;
        const QString description = QString("Vigilanza Nòrd %1").arg(i);
        Save(codes[i], "Customer", [&](TConfigImage& im) {
            im.SetEntryDescription(entry, description);
            im.SetEntryNumber(entry, "0312");
        });
        expected << codes[i] + " Phonebook entry " + QString::number(entry) + ": " + description;
    }
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    EXPECT_EQ(Found("vigilanza nord"), expected);
}

TEST_P(SearchTest, OnlyThisConsolesCustomersAndOlderRowsGetTheirSearchText) {
    Save("0000000001", "Rossi");
    // Rows of another program, and one written before the search text existed.
    PutAccount("0000000002", "Rossini", 1);
    PutAccount("0000000003", "Rossetti", 3);
    Run("Agenda", "INSERT INTO \"Agenda\" (Codice, Numero, Data) VALUES (?,?,?)",
        {"0000000003", 2, [] {
             TConfigImage im{};
             im.SetEntryDescription(1, "Vigilanza Nord");
             im.SetEntryNumber(1, "0456");
             return im.Section(TConfigImage::EntryOffset(1), Image::EntrySize);
         }()});
    EXPECT_EQ(Found("ross"), QStringList({"0000000001 Name: Rossi", "0000000003 Name: Rossetti"}));
    EXPECT_EQ(Found("vigilanza"), QStringList{"0000000003 Phonebook entry 2: Vigilanza Nord"});
    EXPECT_EQ(Found("0456"), QStringList{"0000000003 Phonebook entry 2: 0456"});
}

TEST_P(SearchTest, AnAccountsTableWithoutTheColumnGainsIt) {
    if (OnServer())
        Run("Accounts", "ALTER TABLE \"Accounts\" DROP COLUMN Ricerca");
    else {
        // An accounts table built before the column existed.
        Run("Accounts", "DROP TABLE \"Accounts\"");
        Run("Accounts", "CREATE TABLE \"Accounts\" (Codice TEXT PRIMARY KEY, Nome TEXT, Indirizzo TEXT, Comune TEXT, "
                        "Telefono TEXT, DescrImpianto TEXT, LastChange TEXT, Note TEXT, Centrale INTEGER)");
    }
    dm = MakeModule();
    Save("0000000001", "Verdi");
    EXPECT_EQ(Found("verdi"), QStringList{"0000000001 Name: Verdi"});
    // Saves after that keep the search text up to date.
    Save("0000000001", "Verdi", [](TConfigImage& im) { im.SetComune("Busseto"); });
    EXPECT_EQ(Found("busseto"), QStringList{"0000000001 Town: Busseto"});
}

TEST_P(SearchTest, AStoreThatCannotBeReadSaysSo) {
    Save("0000000001", "Rossi");
    RemoveAccounts();
    const TSearchResult r = FindCustomers(*dm, "rossi");
    EXPECT_TRUE(r.Hits.empty());
    EXPECT_FALSE(r.Error.isEmpty());
}

// The trigram index answers every search as reading every customer does: texts of every
// length, accents and case, numbers with blanks, LIKE's wildcards, quotes of both kinds, and a
// text as long as a field. The store is changed by each write path in between (a new customer, a
// save that changes a field, a delete, rows of an older program), and the answers compared again.
TEST_P(SearchTest, TheIndexFindsWhatReadingEveryCustomerFinds) {
    auto fill = [](int i) {
        return [i](TConfigImage& im) {
            im.SetIndirizzo(QString("Via Garibaldi %1").arg(i));
            im.SetComune(i % 3 ? "Cantù" : "CANTU'");
            im.SetTelefono(QString("031 55 %1").arg(1000 + i));
            im.SetDescrImpianto(i % 2 ? "Villa \"Rosa\" 50%_off" : "Negozio d'angolo");
            im.SetNote(i % 4 ? "" : "Chiavi dal vicino: sig. Ärger");
            im.SetEntryDescription(1 + i % 8, "Caserma Carabinieri");
            im.SetEntryNumber(1 + i % 8, QString("02%1").arg(7000000 + i * 13));
            im.SetEntryType(1 + i % 8, 1);
        };
    };
    for (int i = 0; i < 24; ++i)
        Save(QString("C%1").arg(i, 4, 10, QChar('0')), QString("Cliente Nùmero %1").arg(i), fill(i));
    // Texts that end a customer's search text (no phonebook entry in use, the note last), one of
    // them beyond the 16-bit characters, and a pair at the end of a field followed by others.
    Save("C0200", "Ultimo", [](TConfigImage& im) { im.SetNote("Nota wx"); });
    Run("Accounts", "INSERT INTO \"Accounts\" (Codice, Nome, Note, Centrale) VALUES (?,?,?,?)",
        {"C0201", "Penultimo", "Chiave q𝄞", 3}); // another program's row: beyond what an image holds
    Save("C0202", "Nordico", [](TConfigImage& im) {
        im.SetComune("Oslo kj");
        im.SetNote("Fiordo");
    });

    const QStringList typed = {
        "a", "ca", "can", "cantu", "CANTÙ", "cantu'", "u'", "nùmero 1", "NUMERO 12", "031 55 1007", "0315510",
        "55 1", "02 7000 013", "7000026", "%", "_", "%_", "50%_off", "50%", "\"rosa\"", "\"", "'", "d'angolo",
        "carabinieri", "caserma carabinieri", "arger", "ärger", "zzz", "via garibaldi 2", "c0003", "c00",
        "chiavi dal vicino: sig. ärger", "garibaldi 23 ", " caserma  carabinieri ",
        // One or two characters: at the text's end and the last but one, at a field's end, beyond
        // 16 bits, rare, held by nobody, with a number's other form.
        "wx", "x", "w", "nota wx", "q𝄞", "𝄞", "q",
        "kj", "k", "j", "ge", "zq", "ù", "(7", "1-", "8", " 9 ", "5 - 0",
    };
    auto hits = [&](TCustomerSearch& search, const QString& text, int limit) {
        return Hits(search, text, limit);
    };
    auto compare = [&](const char* after) {
        TCustomerSearch indexed(*dm), everyRow(*dm);
        everyRow.UseIndex(false);
        for (const QString& t : typed)
            for (const int limit : {5, 200}) {
                const QStringList expected = hits(everyRow, t, limit);
                EXPECT_EQ(hits(indexed, t, limit), expected) << after << ": " << t.toStdString() << " limit " << limit;
            }
        EXPECT_TRUE(indexed.Indexed()) << after;
    };
    // The index as the console's start-up builds it for a store that lacks it.
    ASSERT_EQ(TSearchIndexBuild(SearchIndexPlaceOf(*dm)).Run(), TSearchIndexBuild::Outcome::Built);
    compare("saved");
    {
        TCustomerSearch search(*dm);
        EXPECT_EQ(hits(search, "q𝄞", 200), QStringList{"C0201 Note: Chiave q𝄞"});
        EXPECT_EQ(hits(search, "x", 200), QStringList{"C0200 Note: Nota wx"});
        EXPECT_EQ(hits(search, "kj", 200), QStringList{"C0202 Town: Oslo kj"});
    }

    Save("C0003", "Cliente Nùmero 3", [](TConfigImage& im) { im.SetComune("Busseto"); }); // no address now
    ASSERT_TRUE(Done(DeleteCustomer(*dm, "C0004")));
    PutAccount("C0100", "Cliente d'altro programma 50%", 3);
    compare("changed");
    TCustomerSearch search(*dm);
    EXPECT_EQ(hits(search, "busseto", 200), QStringList{"C0003 Town: Busseto"});
    EXPECT_TRUE(hits(search, "garibaldi 3", 200).filter("C0003").isEmpty());
    EXPECT_TRUE(hits(search, "garibaldi 4", 200).filter("C0004").isEmpty());
    EXPECT_EQ(hits(search, "altro programma", 200), QStringList{"C0100 Name: Cliente d'altro programma 50%"});

    // A store copy into table files whose index already holds an older C0003: the copied rows
    // replace it in the index too, and the copy shows its progress to the last row.
    QTemporaryDir other;
    TStoreLocation files;
    files.ProgramDir = other.path();
    WriteSchemaTables(BuiltInSchemaSource(), other.path());
    QString error;
    ASSERT_TRUE(PrepareStore(files, other.path(), false, &ui, &error)) << error.toStdString();
    TAppState targetState;
    targetState.ProgramDir = other.path();
    targetState.CurrentImage = &image;
    targetState.Ui = &ui;
    auto target = std::make_unique<TModuloDati>(targetState);
    BindCustomerTables(*target, files);
    std::swap(dm, target); // the ordinary save, into the target
    ASSERT_EQ(TSearchIndexBuild(SearchIndexPlaceOf(*dm)).Run(), TSearchIndexBuild::Outcome::Built);
    Save("C0003", "Cliente Nùmero 3", [](TConfigImage& im) { im.SetComune("Parma"); });
    {
        TCustomerSearch before(*dm);
        EXPECT_EQ(hits(before, "parma", 200), QStringList{"C0003 Town: Parma"});
    }
    std::swap(dm, target);
    TRecordingUi progress;
    EXPECT_EQ(CopyCustomers(*dm, *target, &progress), 27);
    ASSERT_GE(progress.progress.size(), 3u);
    EXPECT_EQ(progress.progress.front().command, Progress::Show);
    EXPECT_EQ(progress.progress.back().command, Progress::Hide);
    int maximum = 0, done = 0;
    for (const TRecordingUi::Call& c : progress.progress) {
        if (c.command == Progress::SetMaximum)
            maximum = c.value;
        else if (c.command == Progress::Step)
            done += c.value;
    }
    EXPECT_GT(maximum, 27);
    EXPECT_EQ(done, maximum);
    TCustomerSearch onCopy(*target);
    EXPECT_TRUE(hits(onCopy, "parma", 200).isEmpty());
    EXPECT_EQ(hits(onCopy, "busseto", 200), QStringList{"C0003 Town: Busseto"});
    TCustomerSearch everyRow(*target);
    everyRow.UseIndex(false);
    for (const QString& t : typed)
        EXPECT_EQ(hits(onCopy, t, 200), hits(everyRow, t, 200)) << "copied: " << t.toStdString();
    EXPECT_TRUE(onCopy.Indexed());
}

// A text of one or two characters is found among the first customers in code order when they
// hold a page of it, else through the index's pieces when these name few customers, else along
// the codes; each way the answer is that of reading every customer, the first page in code order
// and whether there is more.
TEST_P(SearchTest, ShortTextsFindWhatReadingEveryCustomerFinds) {
    // 2,000 customers first in code order (some in Ozieri), then 500 whose names hold "ca" often;
    // a note held by the first 20 and the last.
    Run("Accounts", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                    "INSERT INTO \"Accounts\" (Codice, Nome, Comune, Note, Centrale) "
                    "SELECT 'M' || (10000 + i), "
                    "CASE WHEN i <= 2000 THEN 'Villa Rosa ' || i ELSE 'Casa Bianca Cascata' END, "
                    "CASE WHEN i % 97 = 0 THEN 'Ozieri' ELSE 'Roma' END, "
                    "CASE WHEN i <= 20 OR i = 2500 THEN 'Kx' END, 3 FROM n");
    // The texts, then the index, as a store the console prepared has them.
    RefreshSearchTexts(*dm);
    ASSERT_EQ(TSearchIndexBuild(SearchIndexPlaceOf(*dm)).Run(), TSearchIndexBuild::Outcome::Built);
    TCustomerSearch indexed(*dm), everyRow(*dm);
    everyRow.UseIndex(false);
    auto hits = [&](TCustomerSearch& search, const QString& text, int limit) {
        return Hits(search, text, limit);
    };
    // How the search went: a server's Index is that of the short texts (the trigram index
    // answers the longer texts, counted as Codes here); FirstCodes, the short texts' index asked
    // for the customers up to a code first, and that range held a page.
    enum class Way { FirstCustomers, Index, Codes, FirstCodes };
    const struct {
        const char* typed;
        int limit;
        Way files, server;
    } cases[] = {
        {"a", 5, Way::FirstCustomers, Way::FirstCustomers},
        {"a", 200, Way::FirstCustomers, Way::FirstCustomers},
        {"ca", 5, Way::Codes, Way::Index},
        {"ca", 200, Way::Codes, Way::Index},
        {"zi", 5, Way::FirstCustomers, Way::FirstCustomers},
        {"zi", 200, Way::Index, Way::Index},
        // The first customers hold a page's worth (20 of 2,000): the customers up to the 2,100th
        // code hold a page and one more; those up to the 2,100th hold fewer of "kx" (the last
        // customer has the 21st), and the index's customers are all read.
        {"zi", 20, Way::Index, Way::FirstCodes},
        {"kx", 20, Way::Index, Way::Index},
        {"z", 200, Way::Index, Way::Index},
        {"zq", 200, Way::Index, Way::Index},
        {"q", 5, Way::Index, Way::Index},
        // A number whose other form is short: both forms asked of the index.
        {"9-7", 200, Way::Index, Way::Index},
        // Longer texts go to the index at once; a server asks it for the rare word only.
        {"villa rosa 1234", 200, Way::Index, Way::Codes},
        {"casa bianca cascata", 5, Way::Index, Way::Codes},
        {"a 2", 200, Way::Index, Way::Codes},
    };
    auto wayOf = [&](const TCustomerSearch& search) {
        const QString sql = search.LastSql();
        if (sql.contains("AS f WHERE"))
            return Way::FirstCustomers;
        if (sql.contains("Codice <= ?"))
            return Way::FirstCodes;
        return sql.contains("rowid IN") || sql.contains(kPiecesFunction) ? Way::Index : Way::Codes;
    };
    for (const auto& c : cases) {
        const QStringList expected = hits(everyRow, c.typed, c.limit);
        EXPECT_EQ(hits(indexed, c.typed, c.limit), expected) << c.typed << " limit " << c.limit;
        ASSERT_TRUE(indexed.Indexed());
        EXPECT_EQ(int(wayOf(indexed)), int(OnServer() ? c.server : c.files))
            << c.typed << " limit " << c.limit;
    }
    EXPECT_EQ(hits(indexed, "zi", 200).size(), 25);
    EXPECT_EQ(hits(indexed, "kx", 20).size(), 21); // a page and "more"
    // A customer saved meanwhile by another connection whose text alone ends with pieces that
    // begin with a new character: the same search object finds it.
    EXPECT_TRUE(hits(indexed, "wy", 200).isEmpty());
    EXPECT_TRUE(hits(indexed, "y", 200).isEmpty());
    Save("M99999", "Nuovo", [](TConfigImage& im) { im.SetNote("Fine øwy"); });
    EXPECT_EQ(hits(indexed, "wy", 200), QStringList{"M99999 Note: Fine øwy"});
    EXPECT_EQ(hits(indexed, "y", 200), QStringList{"M99999 Note: Fine øwy"});
    if (OnServer()) {
        EXPECT_EQ(hits(indexed, "villa rosa 1234", 200), QStringList{"M11234 Name: Villa Rosa 1234"});
        EXPECT_TRUE(indexed.LastParams().contains(QString("% 1234%")));
        EXPECT_FALSE(indexed.LastParams().contains(QString("%villa rosa 1234%")));
        // No word the index could narrow: one pass over every customer.
        EXPECT_EQ(hits(indexed, "a 2", 200).size(), 112);
        EXPECT_FALSE(indexed.LastSql().contains("LIKE"));
    }
    if (OnServer()) {
        // A server whose index of the short texts is not there (an older store, or one where its
        // function cannot be made): the trigrams are still used, a short text is looked for as
        // before, with the same answers.
        Run("Accounts", "DROP INDEX accountsricercapieces");
        EXPECT_EQ(SearchIndexState(SearchIndexPlaceOf(*dm)), TSearchIndexState::Missing);
        TCustomerSearch older(*dm);
        for (const auto& c : cases) {
            EXPECT_EQ(hits(older, c.typed, c.limit), hits(everyRow, c.typed, c.limit))
                << "without: " << c.typed << " limit " << c.limit;
            EXPECT_TRUE(older.Indexed());
            EXPECT_FALSE(older.LastSql().contains(kPiecesFunction)) << c.typed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SearchTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL), EngineName);

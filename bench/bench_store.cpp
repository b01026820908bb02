// Customer store figures with 10 000 stored customers: save, load, list and new code, and saves
// per second from 4 processes at once; a save with the customer's history and without it, and the
// history of a customer with 1000 versions listed. Prints the median of several runs of each; run by hand:
//   build/bin/bench_store [customers] [runs] [--server URL | --local-server] [--compare-pgbench]
//                         [--only save,load,list,newcode,parallel,search,history] [--server-only]
//                         [--growth 10000,100000,1000000 [--store DIR]] [--copy CUSTOMERS] [--replace]
// The table files are measured always; with --server also that database (emptied first), with
// --local-server also a throw-away local PostgreSQL server (scripts/pg-test-server.sh, durable).
// --growth fills a store of each size in turn (in batches, with the search texts written as
// saves write them), builds the trigram index and prints the list and search figures side by
// side, each beside the engine's own time for the statement the search used. With --store DIR
// (one size) the table files stay in DIR and the server's tables stay after the run, and a
// store that already holds that many customers is measured as it stands, without a new fill.
// --copy fills table files with that many customers and times a store copy to the server and
// back (needs --server URL or --local-server).
// --replace fills a store of that many customers, a tenth of them calling one receiver, and times
// replacing its number (the preview, then one save per customer: time and saves per second).
// --compare-pgbench runs pgbench on the same server (TPC-B with 1 and 4 clients, select-only
// with 1 client) and prints its figures beside ours, with the ratios the store aims at.
#include "BenchUi.h"
#include "AppState.h"
#include "CustomerCodes.h"
#include "CustomerHistory.h"
#include "CustomerSearch.h"
#include "DataProc.h"
#include "DbEngine.h"
#include "DbPaths.h"
#include "FirstRun.h"
#include "ImageFields.h"
#include "PhonebookReplace.h"
#include "SearchIndex.h"
#include "SchemaTables.h"
#include "StoreCopy.h"
#include "ServerSchema.h"
#include "UiHost.h"
#include "LocalServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <functional>
#include <cstdio>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
// The benchmarks' user interface (messages on stderr, every question answered yes).
using TQuietUi = TBenchUi;

QString Code(int i) { return QString::number(i, 16).toUpper().rightJustified(10, '0'); }

// Fills the three tables in one transaction, as many saves would have left them. A server gets
// many rows to a statement, so that it is filled in seconds (the table files take one row to a
// prepared statement, which is quicker for them).
void Populate(TModuloDati& dm, int customers) {
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    c->BeginImmediate();
    const QByteArray entry(77, char(0xFF)), codici(12, char(0xFF)), eventi(192, 1), opzioni(176, 2);
    const int batch = c->OnServer() ? 50 : 1;
    auto rows = [](int count, const QString& row) { return QStringList(QList<QString>(count, row)).join(','); };
    auto statements = [&](int n) {
        return std::array<QSqlQuery, 3>{
            c->Prepare("INSERT INTO " + c->Qualify("main", "Accounts") +
                       " (Codice, Nome, Comune, DescrImpianto, LastChange, Centrale) VALUES " + rows(n, "(?,?,?,?,?,?)")),
            c->Prepare("INSERT INTO " + c->Qualify("misc", "Miscellaneous") + " VALUES " + rows(n, "(?,?,?,?,?,?)")),
            c->Prepare("INSERT INTO " + c->Qualify("agenda", "Agenda") + " VALUES " + rows(batch == 1 ? 1 : n * 32, "(?,?,?)"))};
    };
    std::array<QSqlQuery, 3> full = statements(batch);
    for (int start = 0; start < customers; start += batch) {
        const int n = std::min(batch, customers - start);
        QVariantList account, misc, agenda;
        for (int i = start; i < start + n; ++i) {
            const QString code = Code(i);
            account << code << "Customer " + QString::number(i) << "Town" << "Plant" << "2024-01-01T00:00:00" << 2;
            misc << code << codici << QByteArray(4, 0) << eventi << opzioni << QByteArray(8, 0);
            for (int e = 1; e <= 32; ++e)
                agenda << code << e << entry;
        }
        std::array<QSqlQuery, 3> last;
        std::array<QSqlQuery, 3>& st = n == batch ? full : (last = statements(n));
        c->Run(st[0], account);
        c->Run(st[1], misc);
        if (batch == 1) {
            for (int e = 0; e < 32; ++e)
                c->Run(st[2], agenda.mid(e * 3, 3));
        } else {
            c->Run(st[2], agenda);
        }
    }
    c->Commit();
}

// Saves per second of 4 processes saving their own customers at once.
double ConcurrentSavesPerSecond(TAppState& state, const TStoreLocation& where, int perProcess) {
    constexpr int kProcesses = 4;
    QElapsedTimer t;
    t.start();
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            TModuloDati dm(state);
            dm.BusyTimeoutMs = 120000;
            BindCustomerTables(dm, where);
            TConfigImage image;
            InitConfigImage(image, "Number", "Message");
            int failed = 0;
            for (int i = 0; i < perProcess; ++i) {
                image.SetNome(QStringLiteral("Parallel %1 %2").arg(p).arg(i));
                failed += !SaveCustomer(dm, image, QStringLiteral("P%1%2").arg(p).arg(i, 8, 10, QChar('0')), std::nullopt,
                                        AskThrough(state.Ui));
            }
            _exit(failed ? 1 : 0);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok)
        std::fprintf(stderr, "some concurrent saves failed\n");
    return kProcesses * perProcess / (double(t.nsecsElapsed()) / 1e9);
}

// The median processor time of this process (both its threads and the engine's) over the runs
// of the last MedianMs: on a loaded machine it says what the work itself costs, while the
// wall time also counts waiting for a processor.
double gLastCpuMs = 0;

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename F>
double MedianMs(int runs, F f) {
    std::vector<double> ms, cpu;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        const double c0 = ProcessCpuMs();
        t.start();
        f(r);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(ProcessCpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    gLastCpuMs = cpu[cpu.size() / 2];
    return ms[ms.size() / 2];
}

// Search figures: every customer gets an address, a telephone and three phonebook entries in
// use, written as an older console would have left them (no search text), so that the first
// search writes the search texts of all of them; then the median of each kind of search.
void BenchSearch(TModuloDati& dm, int customers, int runs) {
    {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        c->BeginImmediate();
        QSqlQuery account = c->Prepare("UPDATE " + c->Qualify("main", "Accounts") +
                                       " SET Indirizzo = ?, Telefono = ?, Note = ?, Ricerca = NULL WHERE Codice = ?");
        QSqlQuery agenda =
            c->Prepare("UPDATE " + c->Qualify("agenda", "Agenda") + " SET Data = ? WHERE Codice = ? AND Numero = ?");
        const char* descriptions[] = {"Caserma Carabinieri", "Vigilanza Notturna", "Titolare cellulare"};
        for (int i = 0; i < customers; ++i) {
            const QString code = Code(i);
            c->Run(account, {"Via Garibaldi " + QString::number(i % 200), "031 " + QString::number(5550000 + i),
                             "Chiavi dal vicino", code});
            for (int n = 1; n <= 3; ++n) {
                TConfigImage im{};
                im.SetEntryDescription(n, descriptions[n - 1]);
                im.SetEntryNumber(n, QString::number(n) + "2" + QString::number(1000000 + i * 7 + n));
                im.SetEntryType(n, uint8_t(n));
                c->Run(agenda, {im.Section(TConfigImage::EntryOffset(n), Image::EntrySize), code, n});
            }
        }
        c->Commit();
    }
    QElapsedTimer refresh;
    refresh.start();
    int written = 0;
    try {
        written = RefreshSearchTexts(dm);
    } catch (const TDbError& e) {
        std::fprintf(stderr, "search texts: %s\n", qPrintable(e.Message()));
    }
    std::printf("search texts of %d older customers written in %.0f ms (once)\n", written, double(refresh.elapsed()));
    struct Kind {
        const char* what;
        std::function<QString(int)> text;
    } kinds[] = {
        {"search, a name (1 hit)", [&](int r) { return "Customer " + QString::number(r * 131 % customers); }},
        {"search, a phonebook number", [&](int r) { return "1 2 " + QString::number(1000000 + (r * 37 % customers) * 7 + 1); }},
        {"search, a telephone with blanks", [&](int r) { return "031 " + QString::number(5550000 + r * 53 % customers); }},
        {"search, common text (200 shown)", [](int) { return QStringLiteral("carabinieri"); }},
        {"search, nothing found", [](int r) { return "zzz" + QString::number(r); }},
    };
    // As the customer list searches while the installer types: one connection for all.
    TCustomerSearch search(dm);
    search.Find(QStringLiteral("warm-up"));
    for (const Kind& k : kinds) {
        size_t hits = 0;
        const double ms = MedianMs(runs, [&](int r) {
            const TSearchResult result = search.Find(k.text(r));
            if (!result.Error.isEmpty())
                std::fprintf(stderr, "search failed: %s\n", qPrintable(result.Error));
            hits = result.Hits.size();
        });
        std::printf("  %-34s %8.2f ms  (processor %.2f; %zu hits)\n", k.what, ms, gLastCpuMs, hits);
    }
    // As the tool searches: a connection of its own, and the check for rows without a text.
    const double once = MedianMs(runs, [&](int r) { FindCustomers(dm, "Customer " + QString::number(r)); });
    std::printf("  %-34s %8.2f ms\n", "search with its own connection", once);
}

// The cost of the history: saves of one customer with the History table and with the table out
// of the way (alternating, so that both meet the same state of the store), and the listing of a
// customer with 1000 versions, with its one-line summaries.
void BenchHistory(TModuloDati& dm, TAppState& state, TConfigImage& image, int runs) {
    const QString code = Code(7);
    auto setHistory = [&](bool on) {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        if (on == HistoryPresent(*c))
            return;
        const QString table = c->Qualify(kHistorySchema, on ? "History_away" : kHistoryTable);
        c->Exec("ALTER TABLE " + table + " RENAME TO " + QuoteIdent(on ? kHistoryTable : "History_away"));
        c->ForgetLearnt();
    };
    // Short blocks of saves without the table and with it, taking turns so that both meet the
    // same load of the machine; the first save of each block is not counted (the server forgets
    // what it learnt of the tables at each change).
    std::vector<double> withMs, withoutMs;
    int n = 0;
    for (int round = 0; round < runs; ++round)
        for (const bool on : {false, true}) {
            setHistory(on);
            for (int i = 0; i < 4; ++i) {
                image.SetEntryNumber(2, QString::number(1000 + ++n));
                image.SetNome("Customer 7");
                QElapsedTimer t;
                t.start();
                if (const TSaveResult saved = SaveCustomer(dm, image, code, std::nullopt, AskThrough(state.Ui)); !saved)
                    std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.Reason()));
                if (i > 0)
                    (on ? withMs : withoutMs).push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
    std::sort(withMs.begin(), withMs.end());
    std::sort(withoutMs.begin(), withoutMs.end());
    const double w = withMs[withMs.size() / 2], wo = withoutMs[withoutMs.size() / 2];
    // What the comparison with the version before costs of that.
    TConfigImage other = image;
    other.SetEntryNumber(3, "123");
    const QByteArray a = SavedParts(image, code, 45000), b = SavedParts(other, code, 45000);
    const double diff = MedianMs(runs, [&](int) {
        TConfigImage x{}, y{};
        ApplySavedParts(x, a);
        ApplySavedParts(y, b);
        (void)DiffImages(x, y);
    });
    std::printf("customer history:\n");
    std::printf("  save without history      %8.2f ms\n", wo);
    std::printf("  save with history         %8.2f ms  (%+.0f %%, target within +20 %%)\n", w, (w / wo - 1) * 100);
    std::printf("  of which field comparison %8.2f ms\n", diff);

    // 1000 versions of one customer, written the quick way.
    const QString many = Code(11);
    {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        c->BeginImmediate();
        QSqlQuery ins = c->Prepare("INSERT INTO " + c->Qualify(kHistorySchema, kHistoryTable) +
                                   " (Codice, Versione, DataOra, Postazione, Utente, Cancellato, Modifiche, Dati)"
                                   " VALUES (?,?,?,?,?,0,?,?)");
        const QByteArray data = SavedParts(image, many, 45000);
        for (int v = 1; v <= 1000; ++v)
            c->Run(ins, {many, v, QStringLiteral("2025-01-01T08:00:%1.125").arg(v % 60, 2, 10, QChar('0')), "desk-1",
                         "anna", v == 1 ? QStringLiteral("*") : QStringLiteral("phonebook.2.number,options.call_attempts"),
                         data});
        c->Commit();
    }
    size_t listed = 0;
    const double list = MedianMs(runs, [&](int) {
        QStringList lines;
        for (const THistoryVersion& v : ReadHistory(dm, many))
            lines << HistorySummary(v, nullptr, "first version", "no changes", "and %1 more");
        listed = size_t(lines.size());
    });
    std::printf("  history of %zu versions    %8.2f ms  (target under 50 ms)\n", listed, list);
}

struct TFigures {
    double Save = 0, SaveNew = 0, Load = 0, List = 0, NewCode = 0, Remove = 0, PerSecond = 0;
};

// Which figures to take (--only save,load,list,newcode,parallel,search); all by default.
QStringList gOnly;
bool Wanted(const char* what) { return gOnly.isEmpty() || gOnly.contains(QLatin1String(what)); }

int RunBench(TAppState& state, const TStoreLocation& where, int customers, int runs, TFigures* out = nullptr) {
    TQuietUi ui;
    state.Ui = &ui;
    QString error;
    WriteSchemaTables(BuiltInSchemaSource(), state.ProgramDir);
    if (!PrepareStore(where, state.ProgramDir, false, &ui, &error)) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(error));
        return 1;
    }
    TModuloDati dm(state);
    BindCustomerTables(dm, where);
    std::printf("\n== %s\n", where.Server ? qPrintable(where.Server->Url()) : "table files (SQLite)");
    QElapsedTimer fill;
    fill.start();
    Populate(dm, customers);
    std::printf("stored customers: %d (filled in %.0f ms)\n", customers, double(fill.elapsed()));
    if (where.Server) {
        // What the server's autovacuum does soon after a fill: statistics for the planner and
        // the visibility map that lets a count or a list read the indexes alone.
        TDbConnection c(*where.Server);
        for (const char* table : {"Accounts", "Miscellaneous", "Agenda", "Logger"})
            c.Exec(QStringLiteral("VACUUM ANALYZE \"%1\"").arg(QLatin1String(table)));
    }

    TConfigImage image;
    InitConfigImage(image, "Number", "Message");

    TFigures f;
    std::printf("median of %d runs, ms:\n", runs);
    if (Wanted("save")) {
        f.Save = MedianMs(runs, [&](int r) {
            image.SetNome("Customer " + QString::number(r * 97 % customers));
            if (const TSaveResult saved =
                    SaveCustomer(dm, image, Code(r * 97 % customers), std::nullopt, AskThrough(state.Ui));
                !saved)
                std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.Reason()));
        });
        std::printf("  save (existing customer)  %8.2f\n", f.Save);
    }
    // New customers are saved for the delete below, and stand above the others' codes while the
    // list and the new code are measured.
    f.SaveNew = MedianMs(runs, [&](int r) {
        image.SetNome("New " + QString::number(r));
        SaveCustomer(dm, image, Code(customers + 1000 + r), std::nullopt, AskThrough(state.Ui));
    });
    if (Wanted("save"))
        std::printf("  save (new customer)       %8.2f\n", f.SaveNew);
    if (Wanted("load")) {
        f.Load = MedianMs(runs, [&](int r) { LoadCustomer(dm, image, Code(r * 89 % customers)); });
        std::printf("  load                      %8.2f\n", f.Load);
    }
    if (Wanted("list")) {
        size_t listed = 0;
        f.List = MedianMs(runs, [&](int) {
            const TStoreAnswer<std::vector<TAccountRecord>> read = ReadCustomerList(dm);
            listed = read ? read->size() : 0;
        });
        std::printf("  list (%zu customers)   %8.2f  (processor %.2f)\n", listed, f.List, gLastCpuMs);
    }
    if (Wanted("newcode")) {
        QString code;
        // The first search of a store makes the counts of its codes (once, along every code).
        QElapsedTimer first;
        first.start();
        code = NewCustomerCode(dm, {}).Value();
        std::printf("  new code, first search      %8.2f  (%s)\n", double(first.nsecsElapsed()) / 1e6, qPrintable(code));
        f.NewCode = MedianMs(runs, [&](int) { code = NewCustomerCode(dm, {}).Value(); });
        std::printf("  new code                  %8.2f  (processor %.2f; %s)\n", f.NewCode, gLastCpuMs, qPrintable(code));
    }
    f.Remove = MedianMs(runs, [&](int r) { DeleteCustomer(dm, Code(customers + 1000 + r)); });
    if (Wanted("save"))
        std::printf("  delete                    %8.2f\n", f.Remove);
    if (Wanted("parallel")) {
        f.PerSecond = ConcurrentSavesPerSecond(state, where, 50);
        std::printf("4 processes saving at once: %.1f saves/s\n", f.PerSecond);
    }
    if (Wanted("search"))
        BenchSearch(dm, customers, runs);
    if (Wanted("history"))
        BenchHistory(dm, state, image, runs);
    if (out)
        *out = f;
    return 0;
}

// ---- Growth: the same figures at several numbers of customers, beside the engine's own time.

// Fills a store with customers that a search can tell apart, quickly: each transaction holds a
// batch of customers (so that memory stays bounded however many there are), a server gets many
// rows to a statement. Every customer has an address, a telephone, a note and three phonebook
// entries in use (no row for the unused ones, as the store keeps them), and its search text
// written as a save writes it.
void FillSearchable(TModuloDati& dm, int customers, const std::function<void(int)>& progress) {
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    const bool server = c->OnServer();
    const int perStatement = server ? 100 : 1;
    constexpr int kPerTransaction = 5000;
    const QByteArray codici(12, char(0xFF)), eventi(192, 1), opzioni(176, 2);
    const char* descriptions[] = {"Caserma Carabinieri", "Vigilanza Notturna", "Titolare cellulare"};
    auto rows = [](int count, const QString& row) { return QStringList(QList<QString>(count, row)).join(','); };
    auto statements = [&](int n) {
        return std::array<QSqlQuery, 3>{
            c->Prepare("INSERT INTO " + c->Qualify("main", "Accounts") +
                       " (Codice, Nome, Indirizzo, Comune, Telefono, DescrImpianto, Note, LastChange, Centrale, Ricerca)"
                       " VALUES " +
                       rows(n, "(?,?,?,?,?,?,?,?,?,?)")),
            c->Prepare("INSERT INTO " + c->Qualify("misc", "Miscellaneous") + " VALUES " + rows(n, "(?,?,?,?,?,?)")),
            c->Prepare("INSERT INTO " + c->Qualify("agenda", "Agenda") + " VALUES " + rows(server ? n * 3 : 1, "(?,?,?)"))};
    };
    auto image = std::make_unique<TConfigImage>();
    InitConfigImage(*image, QString(), QString());
    for (int n = 1; n <= Image::EntryCount; ++n)
        image->SetEntryNumber(n, QString());
    std::array<QSqlQuery, 3> full = statements(perStatement);
    for (int start = 0; start < customers; start += kPerTransaction) {
        c->BeginImmediate();
        const int end = std::min(customers, start + kPerTransaction);
        for (int first = start; first < end; first += perStatement) {
            const int n = std::min(perStatement, end - first);
            QVariantList account, misc, agenda;
            for (int i = first; i < first + n; ++i) {
                TConfigImage& im = *image;
                const QString code = Code(i);
                im.SetCodice(code);
                im.SetNome("Customer " + QString::number(i));
                im.SetIndirizzo("Via Garibaldi " + QString::number(i % 200));
                im.SetComune("Town");
                im.SetTelefono("031 " + QString::number(5550000 + i));
                im.SetDescrImpianto("Plant");
                im.SetNote("Chiavi dal vicino");
                for (int e = 1; e <= 3; ++e) {
                    im.SetEntryDescription(e, descriptions[e - 1]);
                    im.SetEntryNumber(e, QString::number(e) + "2" + QString::number(1000000 + i * 7 + e));
                    im.SetEntryType(e, uint8_t(e));
                }
                account << code << im.Nome() << im.Indirizzo() << im.Comune() << im.Telefono() << im.DescrImpianto()
                        << im.Note() << "2024-01-01T00:00:00" << 2 << CustomerSearchText(im);
                misc << code << codici << QByteArray(4, 0) << eventi << opzioni << QByteArray(8, 0);
                for (int e = 1; e <= 3; ++e)
                    agenda << code << e << im.Section(TConfigImage::EntryOffset(e), Image::EntrySize);
            }
            std::array<QSqlQuery, 3> last;
            std::array<QSqlQuery, 3>& st = n == perStatement ? full : (last = statements(n));
            c->Run(st[0], account);
            c->Run(st[1], misc);
            if (server) {
                c->Run(st[2], agenda);
            } else {
                for (int e = 0; e < 3; ++e)
                    c->Run(st[2], agenda.mid(e * 3, 3));
            }
        }
        c->Commit();
        if (progress)
            progress(end);
    }
}

// A statement with its values written into it, as one would type it into the engine's own tool.
QString Inline(TDbConnection& c, QString sql, const QVariantList& params) {
    QString out;
    int p = 0;
    for (QChar ch : sql) {
        if (ch != '?' || p >= params.size()) {
            out += ch;
            continue;
        }
        const QVariant& v = params[p++];
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            out += v.toString();
        else
            out += "'" + v.toString().replace('\'', "''") + "'" + (c.OnServer() ? "::text" : "");
    }
    return out;
}

struct TGrowthRow {
    QString Figure;
    std::vector<double> Ours, Engine; // one per size; Engine 0 when not taken
    std::vector<double> OursCpu, EngineCpu; // processor time of this process (the table files' engine runs in it)
};

// The engine's own time for a statement: the median of runs on a connection of its own, the
// rows read and dropped.
double EngineMs(TModuloDati& dm, const QString& sql, int runs) {
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    c->Exec(sql); // the statement prepared and the pages read once, as the search's have been
    return MedianMs(runs, [&](int) {
        QSqlQuery q = c->Exec(sql);
        while (q.next()) {
        }
    });
}

// The customers a kept store holds; 0 when it holds none or cannot be read.
qint64 StoredCustomers(const TStoreLocation& at) {
    try {
        std::unique_ptr<TDbConnection> c;
        if (at.Server) {
            c = std::make_unique<TDbConnection>(*at.Server);
        } else {
            const QString file = TableFilePath(JoinPath(at.ProgramDir, "Data"), "Accounts.db");
            if (!QFileInfo::exists(file))
                return 0;
            c = std::make_unique<TDbConnection>(file);
        }
        QSqlQuery q = c->Exec(QStringLiteral("SELECT count(*) FROM ") + (at.Server ? "" : "main.") + "\"Accounts\"");
        return q.next() ? q.value(0).toLongLong() : 0;
    } catch (const TDbError&) {
        return 0;
    }
}

void GrowthOn(TAppState& state, const TStoreLocation& where, const std::vector<int>& sizes, int runs,
              const QString& keepDir = {}) {
    std::vector<TGrowthRow> table;
    auto put = [&](size_t size, const QString& figure, double ours, double engine, double oursCpu = 0,
                   double engineCpu = 0) {
        auto it = std::find_if(table.begin(), table.end(), [&](const TGrowthRow& r) { return r.Figure == figure; });
        if (it == table.end()) {
            const std::vector<double> zero(sizes.size());
            table.push_back({figure, zero, zero, zero, zero});
            it = table.end() - 1;
        }
        it->Ours[size] = ours;
        it->Engine[size] = engine;
        it->OursCpu[size] = oursCpu;
        it->EngineCpu[size] = engineCpu;
    };
    std::printf("\n== growth, %s\n", where.Server ? qPrintable(where.Server->Url()) : "table files (SQLite)");
    for (size_t s = 0; s < sizes.size(); ++s) {
        const int customers = sizes[s];
        TQuietUi ui;
        state.Ui = &ui;
        QTemporaryDir tmp;
        TStoreLocation at = where;
        at.ProgramDir = keepDir.isEmpty() ? tmp.path() : keepDir;
        if (at.Server)
            at.Server->TimeoutS = 3600; // a million rows' VACUUM takes longer than a statement's usual deadline
        state.ProgramDir = at.ProgramDir;
        QDir().mkpath(at.ProgramDir);
        const bool kept = !keepDir.isEmpty() && StoredCustomers(at) == customers;
        if (at.Server && !kept) {
            TDbConnection c(*at.Server);
            for (const char* t : {"Accounts", "Miscellaneous", "Agenda", "Logger", "History"})
                c.Exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(QLatin1String(t)));
        }
        WriteSchemaTables(BuiltInSchemaSource(), state.ProgramDir);
        QString error;
        if (!PrepareStore(at, state.ProgramDir, false, &ui, &error)) {
            std::fprintf(stderr, "bench_store: %s\n", qPrintable(error));
            return;
        }
        TModuloDati dm(state);
        BindCustomerTables(dm, at);
        QElapsedTimer fill;
        fill.start();
        if (!kept)
            FillSearchable(dm, customers, [&](int done) {
                if (done % 100000 == 0 || done == customers)
                    std::fprintf(stderr, "  filled %d of %d (%.0f s)\n", done, customers, fill.elapsed() / 1000.0);
            });
        const double fillMs = kept ? 0.0 : double(fill.elapsed());
        // The server's autovacuum takes a freshly filled table at once: these wait for it as long
        // as it takes (the store's short lock wait would give up).
        constexpr int kWaitForAutovacuumMs = 600000;
        if (at.Server && !kept) {
            TDbConnection c(*at.Server, kWaitForAutovacuumMs);
            for (const char* t : {"Accounts", "Miscellaneous", "Agenda"})
                c.Exec(QStringLiteral("VACUUM ANALYZE \"%1\"").arg(QLatin1String(t)));
        }
        if (Wanted("newcode")) {
            // A store filled in bulk has no counts of its codes: until the background build has
            // made them, new codes are found along the index (a large store) or the counts are
            // made at once (a small one).
            QElapsedTimer first;
            first.start();
            NewCustomerCode(dm, {});
            put(s, "new code, first (s)", double(first.elapsed()) / 1000, 0);
            put(s, "new code, no counts", MedianMs(std::min(runs, 5), [&](int) { NewCustomerCode(dm, {}); }), 0,
                gLastCpuMs);
            {
                std::unique_ptr<TDbConnection> c = SearchTables::Connect(dm, dm.TabAccounts);
                TCodeCountsSteps steps;
                steps.PauseMs = 0;
                QElapsedTimer built, step;
                qint64 longest = 0;
                steps.Progress = [&](int) { longest = std::max(longest, step.restart()); };
                built.start();
                step.start();
                BuildCodeCountsInSteps(*c, dm.TabAccounts.Name(), steps);
                put(s, "code counts, steps (s)", double(built.elapsed()) / 1000, 0);
                put(s, "code counts, longest step", double(longest), 0);
            }
        }
        QElapsedTimer index;
        index.start();
        RefreshSearchTexts(dm);
        const double indexMs = double(index.elapsed());
        if (at.Server) {
            TDbConnection c(*at.Server, kWaitForAutovacuumMs);
            c.Exec(QStringLiteral("ANALYZE \"Accounts\""));
        }
        std::printf("%d customers: filled in %.1f s, trigram index built in %.1f s\n", customers, fillMs / 1000,
                    indexMs / 1000);
        std::fflush(stdout);
        put(s, "fill (s)", fillMs / 1000, 0);
        put(s, "index build (s)", indexMs / 1000, 0);

        if (Wanted("newcode")) {
            const double ours = MedianMs(runs, [&](int) { NewCustomerCode(dm, {}); });
            put(s, "new code", ours, 0, gLastCpuMs);
        }
        if (Wanted("list")) {
            const double list = MedianMs(runs, [&](int) {
                ReadCustomerList(dm);
            });
            const double listCpu = gLastCpuMs;
            const double engine = EngineMs(dm,
                                           "SELECT Codice, Nome, Comune, DescrImpianto, Centrale FROM " +
                                               QString(at.Server ? "" : "main.") + "\"Accounts\" ORDER BY Codice",
                                           runs);
            put(s, "list", list, engine, listCpu, gLastCpuMs);
        }

        struct Kind {
            const char* what;
            std::function<QString(int)> text;
        } kinds[] = {
            // "customer 131" is also "customer 1310" and so on: up to 1,111 customers.
            {"search: name, short number",
             [&](int r) { return "Customer " + QString::number(r * 131 % customers); }},
            {"search: name (1 hit)",
             [&](int r) { return "Customer " + QString::number((customers / 2 + r * 7919) % customers); }},
            {"search: phonebook number",
             [&](int r) { return "1 2 " + QString::number(1000000 + (r * 37 % customers) * 7 + 1); }},
            {"search: telephone w/ blanks",
             [&](int r) { return "031 " + QString::number(5550000 + r * 53 % customers); }},
            {"search: common word (page)", [](int) { return QStringLiteral("carabinieri"); }},
            {"search: nothing found", [](int r) { return "zzz" + QString::number(r); }},
            {"search: 2 letters, rare", [](int) { return QStringLiteral("zq"); }},
            {"search: 2 letters, common", [](int) { return QStringLiteral("ga"); }},
            // Held by one customer in 64 (a code's last two characters): a page's worth lies
            // beyond the first customers.
            {"search: 2 characters, 1.6 %", [](int) { return QStringLiteral("9a"); }},
            {"search: 1 letter, rare", [](int) { return QStringLiteral("q"); }},
            {"search: 1 letter, common", [](int) { return QStringLiteral("a"); }},
        };
        TCustomerSearch search(dm);
        search.Find(QStringLiteral("warm-up"));
        if (!search.Indexed())
            std::printf("  (no trigram index: every search reads every customer)\n");
        for (const Kind& k : kinds) {
            const double ours = MedianMs(runs, [&](int r) {
                const TSearchResult result = search.Find(k.text(r));
                if (!result.Error.isEmpty())
                    std::fprintf(stderr, "search failed: %s\n", qPrintable(result.Error));
            });
            const double oursCpu = gLastCpuMs;
            std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
            const QString sql = Inline(*c, search.LastSql(), search.LastParams());
            const double engine = EngineMs(dm, sql, runs);
            put(s, k.what, ours, engine, oursCpu, gLastCpuMs);
        }
        // A server's index of the short texts: its size beside the trigrams', what it adds to a
        // save (saves with it, then without it), and its build on its own (made again after
        // that).
        if (at.Server && Wanted("search")) {
            TDbConnection c(*at.Server, kWaitForAutovacuumMs);
            auto sizeMb = [&](const char* index) {
                QSqlQuery q = c.Exec(QStringLiteral("SELECT pg_relation_size(to_regclass(?))"),
                                     {QString::fromLatin1(index)});
                return q.next() ? q.value(0).toDouble() / 1e6 : 0.0;
            };
            put(s, "trigram index (MB)", sizeMb("accountsricercatrigrams"), 0);
            put(s, "short-text index (MB)", sizeMb("accountsricercapieces"), 0);
            TConfigImage image;
            InitConfigImage(image, "Number", "Message");
            auto saves = [&](int from) {
                // The writes of the build or of the blocks before are not counted to these saves.
                try {
                    c.Exec(QStringLiteral("CHECKPOINT"));
                } catch (const TDbError&) {
                }
                return MedianMs(std::max(runs, 41), [&](int r) {
                    const int i = (from + r * 97) % customers;
                    image.SetNome("Customer " + QString::number(i));
                    if (const TSaveResult saved = SaveCustomer(dm, image, Code(i), std::nullopt, AskThrough(state.Ui));
                        !saved)
                        std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.Reason()));
                });
            };
            put(s, "save, short-text index", saves(11), 0, gLastCpuMs);
            c.Exec(QStringLiteral("DROP INDEX accountsricercapieces"));
            put(s, "save, no short-text index", saves(13), 0, gLastCpuMs);
            QElapsedTimer build;
            build.start();
            TSearchIndexBuild again(SearchIndexPlaceOf(dm));
            if (again.Run() != TSearchIndexBuild::Outcome::Built)
                std::fprintf(stderr, "short-text index: %s\n", qPrintable(again.Error()));
            put(s, "short-text index build (s)", double(build.elapsed()) / 1000, 0);
            c.Exec(QStringLiteral("ANALYZE \"Accounts\""));
            put(s, "save, short-text index again", saves(17), 0, gLastCpuMs);
        }
        // A short rare text on a connection of its own, as the tool searches: what the table
        // files' list of the index's beginnings costs before the connection keeps it.
        for (const char* text : {"zq", "q"}) {
            const double ours = MedianMs(runs, [&](int) {
                TCustomerSearch once(dm);
                const TSearchResult result = once.Find(QString::fromLatin1(text));
                if (!result.Error.isEmpty())
                    std::fprintf(stderr, "search failed: %s\n", qPrintable(result.Error));
            });
            put(s, QStringLiteral("search: \"%1\", own connection").arg(QLatin1String(text)), ours, 0,
                gLastCpuMs);
        }
    }
    std::printf("median of %d runs, ms (fill and index in s); \"engine\": the same statement alone on a connection "
                "of its own\n%-30s",
                runs, "");
    for (int n : sizes)
        std::printf(" %10d  engine  ratio", n);
    std::printf("\n");
    for (const TGrowthRow& r : table) {
        std::printf("%-30s", qPrintable(r.Figure));
        for (size_t s = 0; s < sizes.size(); ++s) {
            if (r.Engine[s] > 0)
                std::printf(" %10.2f %7.2f %6.1f", r.Ours[s], r.Engine[s], r.Ours[s] / r.Engine[s]);
            else
                std::printf(" %10.2f %7s %6s", r.Ours[s], "", "");
        }
        std::printf("\n");
    }
    // On a loaded machine the wall time counts the waits for a processor; the processor time of
    // this process says what the work costs (on a server it leaves out the server's share).
    std::printf("processor time of this process, ms\n%-30s", "");
    for (int n : sizes)
        std::printf(" %10d  engine  ratio", n);
    std::printf("\n");
    for (const TGrowthRow& r : table) {
        if (r.Engine[0] <= 0)
            continue;
        std::printf("%-30s", qPrintable(r.Figure));
        for (size_t s = 0; s < sizes.size(); ++s)
            std::printf(" %10.2f %7.2f %6.1f", r.OursCpu[s], r.EngineCpu[s],
                        r.EngineCpu[s] > 0 ? r.OursCpu[s] / r.EngineCpu[s] : 0.0);
        std::printf("\n");
    }
    std::fflush(stdout);
}

// The time of a store copy of customers filled as above: from the table files to the server (its
// tables emptied first), then back into new table files, with the progress as the tool shows it.
class TProgressLines : public TQuietUi {
public:
    void Progress(::Progress command, int value) override {
        if (command == ::Progress::SetMaximum) {
            max_ = value;
            done_ = 0;
            timer_.start();
        } else if (command == ::Progress::Step) {
            done_ += value;
            if (timer_.elapsed() - said_ >= 10000 || done_ == max_) {
                said_ = timer_.elapsed();
                std::fprintf(stderr, "  copied %lld of %d rows (%.0f s)\n", done_, max_, said_ / 1000.0);
            }
        }
    }

private:
    QElapsedTimer timer_;
    long long done_ = 0;
    int max_ = 0;
    qint64 said_ = 0;
};

void CopyBench(const TDbServer& server, int customers) {
    QTemporaryDir filesDir, backDir;
    TProgressLines ui;
    TAppState state, serverState, backState;
    state.ProgramDir = filesDir.path();
    backState.ProgramDir = backDir.path();
    serverState.ProgramDir = filesDir.path();
    state.Ui = serverState.Ui = backState.Ui = &ui;
    TStoreLocation files, onServer, back;
    files.ProgramDir = filesDir.path();
    back.ProgramDir = backDir.path();
    onServer.Server = server;
    onServer.ProgramDir = filesDir.path();
    {
        TDbConnection c(server);
        for (const char* t : {"Accounts", "Miscellaneous", "Agenda", "Logger", "History"})
            c.Exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(QLatin1String(t)));
    }
    QString error;
    WriteSchemaTables(BuiltInSchemaSource(), filesDir.path());
    WriteSchemaTables(BuiltInSchemaSource(), backDir.path());
    if (!PrepareStore(files, filesDir.path(), false, &ui, &error) ||
        !PrepareStore(onServer, filesDir.path(), true, &ui, &error) ||
        !PrepareStore(back, backDir.path(), false, &ui, &error)) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(error));
        return;
    }
    TModuloDati fromFiles(state), toServer(serverState), toFiles(backState);
    BindCustomerTables(fromFiles, files);
    BindCustomerTables(toServer, onServer);
    BindCustomerTables(toFiles, back);
    fromFiles.BusyTimeoutMs = toServer.BusyTimeoutMs = toFiles.BusyTimeoutMs = 120000;
    QElapsedTimer t;
    t.start();
    FillSearchable(fromFiles, customers, {});
    std::printf("\n== store copy of %d customers (3 phonebook entries each)\nfilled the table files in %.1f s\n", customers,
                t.elapsed() / 1000.0);
    std::fflush(stdout);
    try {
        t.restart();
        const int there = CopyCustomers(fromFiles, toServer, &ui);
        std::printf("table files -> server: %d customers in %.1f s\n", there, t.elapsed() / 1000.0);
        std::fflush(stdout);
        t.restart();
        const int again = CopyCustomers(toServer, toFiles, &ui);
        std::printf("server -> new table files: %d customers in %.1f s\n", again, t.elapsed() / 1000.0);
    } catch (const TDbError& e) {
        std::printf("store copy failed: %s\n", qPrintable(e.Message()));
    }
    std::fflush(stdout);
}

// One number replaced across the customers: customers filled as above, every tenth of them
// calling the receiver 02 1234 5678 from entry 2; the plan, then the run that saves each of them
// (a load and a save with its history version per customer).
void ReplaceBench(const TStoreLocation& where, const QString& programDir, int customers) {
    TQuietUi ui;
    TAppState state;
    state.ProgramDir = programDir;
    state.Ui = &ui;
    QString error;
    WriteSchemaTables(BuiltInSchemaSource(), programDir);
    if (where.Server) {
        TDbConnection c(*where.Server);
        for (const char* t : {"Accounts", "Miscellaneous", "Agenda", "Logger", "History"})
            c.Exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(QLatin1String(t)));
    }
    TStoreStartSteps steps;
    steps.Ui = &ui;
    const TStoreStart start = PrepareCustomerStore(where, programDir, steps);
    if (!start.Usable()) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(start.Error));
        return;
    }
    TModuloDati dm(state);
    BindCustomerTables(dm, where);
    dm.BusyTimeoutMs = 120000;
    QElapsedTimer t;
    t.start();
    FillSearchable(dm, customers, {});
    int calling = 0;
    {
        auto image = std::make_unique<TConfigImage>();
        InitConfigImage(*image, QString(), QString());
        image->SetEntryDescription(2, "Vigilanza Notturna");
        image->SetEntryNumber(2, "0212345678");
        image->SetEntryType(2, 3);
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        c->BeginImmediate();
        QSqlQuery set = c->Prepare("UPDATE " + c->Qualify("agenda", "Agenda") + " SET Data = ? WHERE Codice = ? AND Numero = 2");
        for (int i = 0; i < customers; i += 10, ++calling)
            c->Run(set, {image->Section(TConfigImage::EntryOffset(2), Image::EntrySize), Code(i)});
        c->Commit();
    }
    std::printf("\n== replace-number, %s\n%d customers, %d of them call the number (filled in %.1f s)\n",
                where.Server ? qPrintable(where.Server->Url()) : "table files (SQLite)", customers, calling,
                t.elapsed() / 1000.0);
    {
        // For comparison: an ordinary load and save of customers that do not call the number.
        auto im = std::make_unique<TConfigImage>();
        constexpr int kOrdinary = 20;
        t.restart();
        for (int i = 1; i <= kOrdinary; ++i) {
            InitConfigImage(*im, QString(), QString());
            const TStoreAnswer<TStoredVersion> loaded = LoadCustomer(dm, *im, Code(i));
            SaveCustomer(dm, *im, Code(i), loaded ? TSeenVersion(*loaded) : TSeenVersion(), AskThrough(nullptr));
        }
        std::printf("  ordinary load and save    %8.1f ms each (%d customers)\n",
                    double(t.nsecsElapsed()) / 1e6 / kOrdinary, kOrdinary);
    }
    TReplaceRequest request;
    request.OldNumber = "02 1234 5678";
    request.NewNumber = "03 8765 4321";
    t.restart();
    const TReplacePlan plan = PlanNumberReplace(dm, request);
    const double planMs = double(t.nsecsElapsed()) / 1e6;
    if (!plan.Ok()) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(plan.Error));
        return;
    }
    std::printf("  preview (plan)            %8.1f ms  (%zu customers, %d entries)\n", planMs, plan.Customers.size(),
                plan.EntryCount());
    t.restart();
    const TReplaceOutcome done = ApplyNumberReplace(dm, plan);
    const double runS = double(t.nsecsElapsed()) / 1e9;
    std::printf("  run                       %8.2f s   (%zu saved, %zu skipped: %.1f saves/s, %.1f ms each)\n", runS,
                done.Changed.size(), done.Skipped.size(), double(done.Changed.size()) / runS,
                runS * 1000 / double(std::max<size_t>(1, done.Changed.size())));
    t.restart();
    const size_t left = PlanNumberReplace(dm, request).Customers.size();
    std::printf("  preview again             %8.1f ms  (%zu left)\n", double(t.nsecsElapsed()) / 1e6, left);
    std::fflush(stdout);
}

// pgbench on the same server: its TPC-B rate with 1 and 4 clients and its select-only latency.
struct TPgbench {
    double Tpcb1 = 0, Tpcb4 = 0, SelectMs = 0;
    bool Ok = false;
};

QString PgbenchProgram() {
    QStringList dirs = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(dirs.begin(), dirs.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& d : dirs) {
        const QString p = "/usr/lib/postgresql/" + d + "/bin/pgbench";
        if (QFileInfo::exists(p))
            return p;
    }
    return QStringLiteral("pgbench");
}

// Runs pgbench with the server's connection; its standard output, or none on a failure (said on
// stderr).
std::optional<QString> Pgbench(const TDbServer& server, QStringList args) {
    QStringList conn;
    if (!server.Host.isEmpty())
        conn << "-h" << server.Host;
    if (server.Port > 0)
        conn << "-p" << QString::number(server.Port);
    if (!server.User.isEmpty())
        conn << "-U" << server.User;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!server.Service.isEmpty())
        env.insert("PGSERVICE", server.Service);
    if (!server.SslMode.isEmpty())
        env.insert("PGSSLMODE", server.SslMode);
    if (!server.SslRootCert.isEmpty())
        env.insert("PGSSLROOTCERT", server.SslRootCert);
    p.setProcessEnvironment(env);
    p.start(PgbenchProgram(), conn + args + QStringList{server.Name.isEmpty() ? QStringLiteral("postgres") : server.Name});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench_store: pgbench %s failed: %s\n", qPrintable(args.join(' ')),
                     qPrintable(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
        return std::nullopt;
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

double Figure(const QString& output, const char* pattern) {
    const QRegularExpressionMatch m = QRegularExpression(QLatin1String(pattern)).match(output);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

TPgbench RunPgbench(const TDbServer& server, int seconds) {
    TPgbench r;
    if (!Pgbench(server, {"-i", "-q", "-s", "4"}))
        return r;
    const QString t = QString::number(seconds);
    const QString one = Pgbench(server, {"-n", "-c", "1", "-j", "1", "-T", t}).value_or(QString());
    const QString four = Pgbench(server, {"-n", "-c", "4", "-j", "2", "-T", t}).value_or(QString());
    const QString select = Pgbench(server, {"-n", "-S", "-c", "1", "-j", "1", "-T", t}).value_or(QString());
    Pgbench(server, {"-i", "-I", "d"});
    r.Tpcb1 = Figure(one, R"(tps = ([0-9.]+))");
    r.Tpcb4 = Figure(four, R"(tps = ([0-9.]+))");
    r.SelectMs = Figure(select, R"(latency average = ([0-9.]+) ms)");
    r.Ok = r.Tpcb1 > 0 && r.Tpcb4 > 0 && r.SelectMs > 0;
    if (!r.Ok)
        std::fprintf(stderr, "bench_store: pgbench gave no figures:\n%s\n%s\n%s\n", qPrintable(one), qPrintable(four),
                     qPrintable(select));
    return r;
}

void PrintComparison(const TFigures& ours, const TPgbench& pg) {
    std::printf("\n== beside pgbench on the same server\n");
    std::printf("pgbench TPC-B, 1 client:   %8.0f tps\n", pg.Tpcb1);
    std::printf("pgbench TPC-B, 4 clients:  %8.0f tps\n", pg.Tpcb4);
    std::printf("pgbench select-only:       %8.3f ms\n", pg.SelectMs);
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("4 processes saving: %.1f saves/s = %.2f of TPC-B with 4 clients (aim: at least 0.20, %s)\n",
                ours.PerSecond, ours.PerSecond / pg.Tpcb4, verdict(ours.PerSecond >= pg.Tpcb4 / 5));
    std::printf("load: %.2f ms = %.1f x select-only latency (aim: at most 25, %s)\n", ours.Load,
                ours.Load / pg.SelectMs, verdict(ours.Load <= 25 * pg.SelectMs));
    std::printf("new code: %.2f ms (aim: under 5 ms, %s)\n", ours.NewCode, verdict(ours.NewCode < 5));
    std::printf("customer list: %.2f ms (aim: under 30 ms, %s)\n", ours.List, verdict(ours.List < 30));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString serverUrl;
    bool localServer = false, comparePgbench = false, serverOnly = false;
    std::vector<int> growth;
    int copyCustomers = 0;
    QString keepDir;
    bool replace = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--server" && i + 1 < args.size()) {
            serverUrl = args[i + 1];
            args.remove(i, 2);
            --i;
        } else if (args[i] == "--local-server") {
            localServer = true;
            args.remove(i--);
        } else if (args[i] == "--only" && i + 1 < args.size()) {
            gOnly = args[i + 1].split(',');
            args.remove(i, 2);
            --i;
        } else if (args[i] == "--server-only") {
            serverOnly = true;
            args.remove(i--);
        } else if (args[i] == "--growth" && i + 1 < args.size()) {
            for (const QString& n : args[i + 1].split(','))
                growth.push_back(std::max(1, n.toInt()));
            args.remove(i, 2);
            --i;
        } else if (args[i] == "--store" && i + 1 < args.size()) {
            keepDir = QDir(args[i + 1]).absolutePath();
            QDir().mkpath(keepDir);
            args.remove(i, 2);
            --i;
        } else if (args[i] == "--copy" && i + 1 < args.size()) {
            copyCustomers = args[i + 1].toInt();
            serverOnly = true;
            args.remove(i, 2);
            --i;
        } else if (args[i] == "--replace") {
            replace = true;
            args.remove(i--);
        } else if (args[i] == "--compare-pgbench") {
            comparePgbench = true;
            args.remove(i--);
        }
    }
    const int customers = args.size() > 0 ? std::max(1, args[0].toInt()) : 10000;
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 21;

    int status = 0;
    if (replace && !serverOnly) {
        QTemporaryDir tmp;
        TStoreLocation files;
        files.ProgramDir = tmp.path();
        ReplaceBench(files, tmp.path(), customers);
    }
    if (!serverOnly && !replace) {
        QTemporaryDir tmp;
        TAppState state;
        state.ProgramDir = tmp.path();
        TStoreLocation files;
        files.ProgramDir = tmp.path();
        if (growth.empty())
            status |= RunBench(state, files, customers, runs);
        else
            GrowthOn(state, files, growth, runs, keepDir);
    }

    TLocalServer local;
    std::optional<TDbServer> server;
    QString why;
    if (localServer) {
        if (!local.Start(&why)) {
            std::fprintf(stderr, "bench_store: no local server: %s\n", qPrintable(why));
            return 1;
        }
        server = local.server;
    } else if (!serverUrl.isEmpty()) {
        TStoreLocation where;
        if (!ParseStoreUrl(serverUrl, where, &why) || !where.Server) {
            std::fprintf(stderr, "bench_store: %s\n", qPrintable(why));
            return 2;
        }
        server = where.Server;
    }
    if (server) {
        // The benchmark's own tables: whatever the database held of them goes first.
        try {
            TDbConnection c(*server);
            for (const char* table : {"Accounts", "Miscellaneous", "Agenda", "Logger"})
                if (keepDir.isEmpty() || growth.empty())
                c.Exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(QLatin1String(table)));
        } catch (const TDbError& e) {
            std::fprintf(stderr, "bench_store: %s\n", qPrintable(e.Message()));
            return 1;
        }
        QTemporaryDir tmp;
        TAppState state;
        state.ProgramDir = tmp.path();
        TStoreLocation where;
        where.Server = server;
        where.ProgramDir = tmp.path();
        TFigures ours;
        if (copyCustomers > 0) {
            CopyBench(*server, copyCustomers);
            return status;
        }
        if (replace) {
            ReplaceBench(where, tmp.path(), customers);
            return status;
        }
        if (!growth.empty()) {
            GrowthOn(state, where, growth, runs, keepDir.isEmpty() ? QString() : keepDir + "/server");
            return status;
        }
        status |= RunBench(state, where, customers, runs, &ours);
        if (comparePgbench) {
            const TPgbench pg = RunPgbench(*server, 10);
            if (pg.Ok)
                PrintComparison(ours, pg);
            else
                status |= 1;
        }
    } else if (comparePgbench) {
        std::fprintf(stderr, "bench_store: --compare-pgbench needs --server URL or --local-server\n");
        return 2;
    }
    return status;
}

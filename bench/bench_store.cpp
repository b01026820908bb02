// Customer store figures with 10 000 stored customers: save, load, list and new code. Prints
// the median of several runs of each; run by hand (build/bin/bench_store [customers] [runs]).
#include "AppState.h"
#include "DataProc.h"
#include "DbEngine.h"
#include "FirstRun.h"
#include "SchemaTables.h"
#include "UiHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
class TQuietUi : public TUiHost {
public:
    void Progress(int, int) override {}
    MsgResult MsgBox(const QString&, MsgKind, MsgButtons) override { return MsgResult::Yes; }
    void ShowPlainMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void ProcessMessages() override {}
};

QString Code(int i) { return QString::number(i, 16).toUpper().rightJustified(10, '0'); }

// Fills the three tables in one transaction, as many saves would have left them.
void Populate(const QString& dataDir, int customers) {
    TDbConnection c(dataDir + "/Accounts.db");
    c.Attach(dataDir + "/Talvo/Miscellaneous.db", "misc");
    c.Attach(dataDir + "/Talvo/Agenda.db", "agenda");
    c.BeginImmediate();
    const QByteArray entry(77, char(0xFF)), codici(12, char(0xFF)), eventi(192, 1), opzioni(176, 2);
    for (int i = 0; i < customers; ++i) {
        const QString code = Code(i);
        c.Exec("INSERT INTO Accounts (Codice, Nome, Comune, DescrImpianto, LastChange, Centrale) VALUES (?,?,?,?,?,?)",
               {code, "Customer " + QString::number(i), "Town", "Plant", "2024-01-01T00:00:00", 2});
        c.Exec("INSERT INTO misc.Miscellaneous VALUES (?,?,?,?,?,?)",
               {code, codici, QByteArray(4, 0), eventi, opzioni, QByteArray(8, 0)});
        for (int n = 1; n <= 32; ++n)
            c.Exec("INSERT INTO agenda.Agenda VALUES (?,?,?)", {code, n, entry});
    }
    c.Commit();
}

template <typename F>
double MedianMs(int runs, F f) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        f(r);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int customers = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 21;

    QTemporaryDir tmp;
    TQuietUi ui;
    TAppState state;
    state.ProgramDir = tmp.path();
    state.Ui = &ui;
    WriteSchemaTables(BuiltInSchemaSource(), tmp.path());
    QString error;
    if (!CreateDatabase(tmp.path(), &ui, &error)) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer fill;
    fill.start();
    Populate(state.DataDir(), customers);
    std::printf("stored customers: %d (filled in %.0f ms)\n", customers, double(fill.elapsed()));

    TModuloDati dm(state);
    BindCustomerTables(dm);
    TConfigImage image;
    InitConfigImage(image, "Number", "Message");
    state.CurrentImage = &image;

    const double save = MedianMs(runs, [&](int r) {
        image.SetNome("Customer " + QString::number(r * 97 % customers));
        if (!SaveCustomer(dm, Code(r * 97 % customers)))
            std::fprintf(stderr, "save failed:%s\n", qPrintable(state.ErrorText));
    });
    const double saveNew = MedianMs(runs, [&](int r) {
        image.SetNome("New " + QString::number(r));
        SaveCustomer(dm, Code(customers + 1000 + r));
    });
    const double load = MedianMs(runs, [&](int r) { LoadCustomer(dm, Code(r * 89 % customers)); });
    size_t listed = 0;
    const double list = MedianMs(runs, [&](int) {
        QString e;
        listed = ReadCustomerList(dm, &e).size();
    });
    const double newCode = MedianMs(runs, [&](int) { NewCustomerCode(dm, {}); });
    const double remove = MedianMs(runs, [&](int r) { DeleteCustomer(dm, Code(customers + 1000 + r)); });

    std::printf("median of %d runs, ms:\n", runs);
    std::printf("  save (existing customer)  %8.2f\n", save);
    std::printf("  save (new customer)       %8.2f\n", saveNew);
    std::printf("  load                      %8.2f\n", load);
    std::printf("  list (%zu customers)   %8.2f\n", listed, list);
    std::printf("  new code                  %8.2f\n", newCode);
    std::printf("  delete                    %8.2f\n", remove);
    return 0;
}

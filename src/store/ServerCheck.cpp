/*
 * Checks a PostgreSQL server before use: one connection with a short limit reads whether the
 * session is encrypted and whether pg_trgm can be installed, then checks each customer table for
 * presence and for all four rights. Refused rights are reported before missing tables, and missing
 * tables lead to a check of the CREATE right on the current schema. A TDbError from any step
 * becomes the detail, and Classify sorts its raw message into a problem kind.
 */
#include "ServerCheck.h"

#include "DbEngine.h"
#include "ServerLink.h"

namespace {
const char* const kCustomerTables[] = {"Accounts", "Miscellaneous", "Agenda", "Logger", "History"};

bool Has(const QString& text, std::initializer_list<const char*> needles) {
    for (const char* n : needles)
        if (text.contains(QLatin1String(n), Qt::CaseInsensitive))
            return true;
    return false;
}

// The first group that matches wins, so order matters: a message naming both "connection to
// server" and "SSL" is Other, not Unreachable. A missing database needs both phrases.
TServerProblem Classify(const QString& message) {
    if (Has(message, {"driver of Qt SQL is not available"}))
        return TServerProblem::DriverMissing;
    if (Has(message, {"database \""}) && Has(message, {"does not exist"}))
        return TServerProblem::MissingDatabase;
    if (Has(message, {"authentication failed", "no password supplied", "pg_hba.conf", "role \"", "(28000)",
                      "(28P01)"}))
        return TServerProblem::Authentication;
    // A refused or unreadable certificate is no unreachable server: the words say what is wrong.
    if (Has(message, {"certificate", "SSL", "sslmode"}))
        return TServerProblem::Other;
    if (Has(message, {"could not connect", "connection refused", "could not translate host name", "timeout expired",
                      "no route to host", "name or service not known", "server closed the connection",
                      "network is unreachable", "connection to server", "did not answer within"}))
        return TServerProblem::Unreachable;
    if (Has(message, {"permission denied"}))
        return TServerProblem::MissingRights;
    return TServerProblem::Other;
}
} // namespace

// Examples: "" and "/run/pg" are local, "Localhost " is local after trimming and lowering, "127.x"
// addresses are local, any other name is remote.
bool IsRemoteHost(const QString& host) {
    const QString h = host.trimmed().toLower();
    if (h.isEmpty() || h.startsWith('/') || h == "localhost" || h == "::1" || h == "[::1]" ||
        h.endsWith(".localhost"))
        return false;
    return !h.startsWith("127.");
}

TServerCheck CheckServer(const TDbServer& server, const TCatalogue* texts) {
    TServerCheck check;
    check.Remote = IsRemoteHost(server.Host);
    // Used only in the words of a rights problem.
    const QString user = server.User.isEmpty() ? StoreWords(texts, StoreText::DefaultUser) : server.User;
    try {
        TStoreOperation operation;
        TDbConnection c(server, 2000);
        {
            QSqlQuery q = c.Exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
            // If pg_stat_ssl gives no row for the backend, the client library's own report
            // decides.
            check.Encrypted = (q.next() && q.value(0).toBool()) || c.Encrypted();
        }
        {
            QSqlQuery q = c.Exec(QStringLiteral("SELECT count(*) FROM pg_available_extensions WHERE name = 'pg_trgm'"));
            // Stays false when the query gives no row, so only a definite zero sets it.
            check.NoTrigramSearch = q.next() && q.value(0).toInt() == 0;
        }
        QStringList missing, refused;
        for (const char* table : kCustomerTables) {
            if (!c.HasTable("main", table)) {
                missing << table;
                continue;
            }
            // Each right on its own: a list of rights asks whether any one of them is held.
            QSqlQuery q =
                c.Exec(QStringLiteral("SELECT bool_and(has_table_privilege(quote_ident(?), p)) FROM "
                                      "unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE']) AS p"),
                       {QString::fromLatin1(table)}, table);
            if (q.next() && !q.value(0).toBool())
                refused << table;
        }
        check.TablesPresent = missing.isEmpty();
        // Refused rights return at once, so the CREATE check below runs only when every present
        // table has all four rights.
        if (!refused.isEmpty()) {
            check.Problem = TServerProblem::MissingRights;
            check.Detail = StoreWords(texts, StoreText::RightsRefused, {user, refused.join(", ")});
            return check;
        }
        if (!missing.isEmpty()) {
            QSqlQuery q = c.Exec(QStringLiteral("SELECT has_schema_privilege(current_schema(), 'CREATE'), current_schema()"));
            // Without a row, or with CREATE held, missing tables are no problem: the tables are
            // left for the console to create.
            if (q.next() && !q.value(0).toBool()) {
                check.Problem = TServerProblem::MissingRights;
                check.Detail = StoreWords(texts, StoreText::RightsNoCreate,
                                          {missing.join(", "), user, q.value(1).toString()});
            }
        }
    } catch (const TDbError& e) {
        check.Detail = e.Text(texts);
        check.Problem = Classify(e.Message());
    }
    return check;
}

/*
 * Translates one schema statement of the console's dialect into SQL for SQLite table files or for
 * a server. Tokenize splits the text into identifiers, quoted names, strings, numbers, ":name"
 * parameters and one-character symbols, always ending with an End token. Parser walks that list
 * with a cursor that never moves past End and picks a branch from the leading keywords: CREATE
 * TABLE, CREATE [UNIQUE] INDEX, ALTER TABLE, or SELECT/DELETE. Each branch resolves the table
 * reference against the directory and builds the output statements, mapping column types through
 * SqliteColumnType, which ServerColumnType builds on.
 */
#include "SqlDialect.h"

#include "DbEngine.h"
#include "DbPaths.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

namespace {

enum class Tok { Ident, Quoted, Number, String, Param, Symbol, End };

struct Token {
    Tok kind;
    QString text; // identifier, unquoted name, digits, symbol
    // Offsets into the statement text, end one past the token's last character; WithFromTable uses
    // them to cut the table reference out of the original text.
    qsizetype start = 0, end = 0;
};

// Inside quotes a doubled quote stands for one, so 'it''s' gives a String token with text it's; a
// quote left open throws UnterminatedQuote. Digits only make a Number, so 1.5 becomes Number,
// Symbol ".", Number.
std::vector<Token> Tokenize(const QString& s) {
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto isIdentStart = [](QChar c) { return c.isLetter() || c == '_'; };
    auto isIdent = [](QChar c) { return c.isLetterOrNumber() || c == '_' || c == '$'; };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.start = i;
        if (c == '"' || c == '\'') {
            const QChar q = c;
            QString text;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == q) {
                    if (i + 1 < n && s[i + 1] == q) {
                        text += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                text += s[i++];
            }
            if (!closed)
                throw TDbError(StoreText::UnterminatedQuote, {});
            t.kind = q == '"' ? Tok::Quoted : Tok::String;
            t.text = text;
        } else if (isIdentStart(c)) {
            while (i < n && isIdent(s[i]))
                ++i;
            t.kind = Tok::Ident;
            t.text = s.mid(t.start, i - t.start);
        } else if (c.isDigit()) {
            while (i < n && s[i].isDigit())
                ++i;
            t.kind = Tok::Number;
            t.text = s.mid(t.start, i - t.start);
        } else if (c == ':' && i + 1 < n && isIdentStart(s[i + 1])) {
            ++i;
            while (i < n && isIdent(s[i]))
                ++i;
            t.kind = Tok::Param;
            t.text = s.mid(t.start, i - t.start);
        } else {
            ++i;
            t.kind = Tok::Symbol;
            t.text = QString(c);
        }
        t.end = i;
        out.push_back(t);
    }
    // The End token at the text's length lets Peek and Take run past the last real token without
    // leaving the vector.
    Token end;
    end.kind = Tok::End;
    end.start = end.end = n;
    out.push_back(end);
    return out;
}

class Parser {
public:
    Parser(const QString& text, const QString& directory, TSqlTarget target)
        : text_(text), dir_(directory), target_(target), toks_(Tokenize(text)) {}

    // Each Keyword call consumes its word, so after CREATE UNIQUE only INDEX is accepted; "CREATE
    // UNIQUE TABLE" fails at TABLE.
    TTranslatedStatement Run() {
        if (Keyword("CREATE")) {
            if (Keyword("TABLE"))
                return CreateTable();
            const bool unique = Keyword("UNIQUE");
            if (Keyword("INDEX"))
                return CreateIndex(unique);
            Fail({0, "TABLE or INDEX expected after CREATE"});
        }
        if (Keyword("ALTER")) {
            Expect("TABLE");
            return AlterTable();
        }
        // SELECT and DELETE are only peeked, not taken: WithFromTable scans forward from this
        // position for FROM.
        if (Peek().kind == Tok::Ident && Peek().text.compare("SELECT", Qt::CaseInsensitive) == 0)
            return WithFromTable(TStatementKind::Select);
        if (Peek().kind == Tok::Ident && Peek().text.compare("DELETE", Qt::CaseInsensitive) == 0)
            return WithFromTable(TStatementKind::Delete);
        Fail(StoreText::UnsupportedStatement);
        return {};
    }

private:
    QString text_, dir_;
    TSqlTarget target_;
    std::vector<Token> toks_;
    size_t pos_ = 0;

    // Peek clamps to the last token (End), and Take stops there, so repeated Take at the end keeps
    // returning End.
    const Token& Peek(size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
    const Token& Take() {
        const Token& t = Peek();
        if (pos_ < toks_.size() - 1)
            ++pos_;
        return t;
    }
    // What was expected (or found wrong) where the statement stands now. Only the statements a
    // program builds wrongly get words without a number.
    [[noreturn]] void Fail(TStoreText what, const QStringList& args = {}) const {
        // The reason is wrapped with the place reading stopped: at the end, InvalidAtEnd;
        // elsewhere InvalidNear with the current token's text, e.g. "VIEW" for "CREATE VIEW v".
        const Token& t = Peek();
        const TDbError reason(what, args);
        if (t.kind == Tok::End)
            throw TDbError(StoreText::InvalidAtEnd, {}, reason);
        throw TDbError(StoreText::InvalidNear, {"\"" + t.text + "\""}, reason);
    }
    bool Keyword(const char* word) {
        if (Peek().kind == Tok::Ident && Peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
            Take();
            return true;
        }
        return false;
    }
    void Expect(const char* word) {
        if (!Keyword(word))
            Fail(StoreText::Expected, {QLatin1String(word)});
    }
    bool Symbol(QChar c) {
        if (Peek().kind == Tok::Symbol && Peek().text == c) {
            Take();
            return true;
        }
        return false;
    }
    void ExpectSymbol(QChar c) {
        if (!Symbol(c))
            Fail(StoreText::Expected, {"\"" + QString(c) + "\""});
    }
    // Column names on a server are kept in lower case, as the server folds the unquoted names
    // of every statement; letter case then plays no part, as with the table files.
    QString ColumnIdent(const QString& name) const {
        return QuoteIdent(target_ == TSqlTarget::Server ? name.toLower() : name);
    }
    // Accepts a bare or double-quoted name and returns it trimmed, so "\" Name \"" gives Name; a
    // quoted name of only spaces fails with EmptyName.
    QString Name(TStoreText expected) {
        const Token& t = Peek();
        if (t.kind != Tok::Ident && t.kind != Tok::Quoted)
            Fail(expected);
        Take();
        if (t.text.trimmed().isEmpty())
            Fail(StoreText::EmptyName);
        return t.text.trimmed();
    }
    // A table reference: a quoted name or path, or a bare name with an optional ".db".
    TTableRef TableRef(qsizetype* start = nullptr, qsizetype* end = nullptr) {
        const Token& t = Peek();
        if (start)
            *start = t.start;
        QString ref;
        if (t.kind == Tok::Quoted) {
            Take();
            ref = t.text;
        } else if (t.kind == Tok::Ident) {
            Take();
            ref = t.text;
            if (Peek().kind == Tok::Symbol && Peek().text == "." && Peek(1).kind == Tok::Ident) {
                Take();
                ref += '.' + Take().text;
            }
        } else {
            Fail(StoreText::TableNameExpected);
        }
        if (end)
            *end = toks_[pos_ - 1].end;
        if (ref.trimmed().isEmpty())
            Fail(StoreText::EmptyName);
        return ResolveTableRef(ref, dir_);
    }
    // At least one column name is required; on a server each name is lower-cased before quoting.
    QStringList ColumnList() {
        ExpectSymbol('(');
        QStringList cols;
        do
            cols << ColumnIdent(Name(StoreText::ColumnNameExpected));
        while (Symbol(','));
        ExpectSymbol(')');
        return cols;
    }
    // name type [(n[,m])]
    QString ColumnDef() {
        const QString name = Name(StoreText::ColumnNameExpected);
        if (Peek().kind != Tok::Ident)
            Fail(StoreText::ColumnTypeExpected, {name});
        const QString type =
            target_ == TSqlTarget::Server ? ServerColumnType(Take().text) : SqliteColumnType(Take().text);
        if (Symbol('(')) {
            if (Peek().kind != Tok::Number)
                Fail({0, "length of column %1 expected"}, {name});
            Take();
            if (Symbol(',')) {
                if (Peek().kind != Tok::Number)
                    Fail({0, "scale of column %1 expected"}, {name});
                Take();
            }
            ExpectSymbol(')');
        }
        return ColumnIdent(name) + ' ' + type;
    }
    // One optional semicolon may end the statement; any further token fails.
    void ExpectEnd() {
        Symbol(';');
        if (Peek().kind != Tok::End)
            Fail({0, "end of statement expected"});
    }

    // PRIMARY counts as the key clause only when KEY follows, so a column named PRIMARY with a
    // type is still a column. Column definitions after the key clause are refused.
    TTranslatedStatement CreateTable() {
        TTranslatedStatement st{TStatementKind::CreateTable, TableRef(), {}};
        ExpectSymbol('(');
        QStringList parts;
        bool key = false;
        for (;;) {
            if (Peek().kind == Tok::Ident && Peek().text.compare("PRIMARY", Qt::CaseInsensitive) == 0 &&
                Peek(1).kind == Tok::Ident && Peek(1).text.compare("KEY", Qt::CaseInsensitive) == 0) {
                Take();
                Expect("KEY");
                parts << "PRIMARY KEY(" + ColumnList().join(',') + ')';
                key = true;
            } else {
                if (key)
                    Fail({0, "column after the primary key"});
                parts << ColumnDef();
            }
            if (Symbol(','))
                continue;
            ExpectSymbol(')');
            break;
        }
        ExpectEnd();
        // A table whose only part is its primary key clause is rejected as having no columns.
        if (parts.isEmpty() || (key && parts.size() == 1))
            Fail({0, "table without columns"});
        st.Sql << "CREATE TABLE " + QuoteIdent(st.Table.Name) + " (" + parts.join(", ") + ')';
        return st;
    }

    // The index name comes before ON and the table; the index columns go through ColumnList,
    // lower-cased on a server.
    TTranslatedStatement CreateIndex(bool unique) {
        const QString index = Name(StoreText::IndexNameExpected);
        Expect("ON");
        TTranslatedStatement st{TStatementKind::CreateIndex, TableRef(), {}};
        const QStringList cols = ColumnList();
        ExpectEnd();
        st.Sql << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                      .arg(unique ? "UNIQUE " : "", QuoteIdent(index), QuoteIdent(st.Table.Name), cols.join(','));
        return st;
    }

    // Each ADD clause gives its own statement, COLUMN being optional: "ALTER TABLE T ADD a INT,
    // ADD b CHAR(5)" yields two ALTER TABLE ... ADD COLUMN statements.
    TTranslatedStatement AlterTable() {
        TTranslatedStatement st{TStatementKind::AlterTable, TableRef(), {}};
        do {
            Expect("ADD");
            Keyword("COLUMN");
            st.Sql << "ALTER TABLE " + QuoteIdent(st.Table.Name) + " ADD COLUMN " + ColumnDef();
        } while (Symbol(','));
        ExpectEnd();
        return st;
    }

    // SELECT ... FROM <table> ... / DELETE FROM <table> ...: the text is kept, only the table
    // reference becomes the quoted table name.
    TTranslatedStatement WithFromTable(TStatementKind kind) {
        // Skips everything up to the first FROM identifier; without one, Expect fails at the end
        // of the statement.
        while (Peek().kind != Tok::End &&
               !(Peek().kind == Tok::Ident && Peek().text.compare("FROM", Qt::CaseInsensitive) == 0))
            Take();
        Expect("FROM");
        qsizetype start = 0, end = 0;
        TTranslatedStatement st{kind, TableRef(&start, &end), {}};
        // A later FROM or JOIN identifier rejects the statement; words inside string literals are
        // String tokens and do not count.
        for (size_t k = pos_; k < toks_.size(); ++k)
            if (toks_[k].kind == Tok::Ident && (toks_[k].text.compare("FROM", Qt::CaseInsensitive) == 0 ||
                                               toks_[k].text.compare("JOIN", Qt::CaseInsensitive) == 0))
                throw TDbError(QStringLiteral("Invalid statement: only one table per statement"));
        // The text before and after the reference is kept verbatim; only the reference itself is
        // replaced by the quoted table name.
        st.Sql << text_.left(start) + QuoteIdent(st.Table.Name) + text_.mid(end);
        return st;
    }
};

} // namespace

// Backslashes become slashes and the part after the last slash is the file. An absolute reference
// keeps its own directory ("/Accounts.db" gives "/"); a relative one is joined to directory.
TTableRef ResolveTableRef(const QString& reference, const QString& directory) {
    QString ref = reference.trimmed();
    ref.replace('\\', '/');
    const QFileInfo info(ref);
    QString dir = directory;
    const qsizetype slash = ref.lastIndexOf('/');
    QString file = ref;
    if (slash >= 0) {
        const QString refDir = ref.left(slash);
        file = ref.mid(slash + 1);
        dir = QDir::isAbsolutePath(ref) ? (refDir.isEmpty() ? QStringLiteral("/") : refDir) : JoinPath(directory, refDir);
    }
    TTableRef t;
    t.Name = TableNameOf(file.trimmed());
    t.File = TableFilePath(dir, t.Name);
    return t;
}

// Matching is exact after trimming and upper-casing. DATE, TIME and TIMESTAMP are stored as TEXT,
// BOOLEAN and AUTOINC as INTEGER; any other type throws UnknownColumnType.
QString SqliteColumnType(const QString& declaredType) {
    const QString t = declaredType.trimmed().toUpper();
    static const QStringList text = {"CHAR", "VARCHAR", "CHARACTER", "ALPHA", "MEMO", "DATE", "TIME", "TIMESTAMP"};
    static const QStringList blob = {"BYTES", "BLOB", "VARBYTES", "BINARY", "GRAPHIC"};
    static const QStringList integer = {"INTEGER", "INT", "SMALLINT", "LONGINT", "AUTOINC", "BOOLEAN"};
    static const QStringList real = {"FLOAT", "NUMERIC", "DECIMAL", "MONEY", "BCD", "DOUBLE"};
    if (text.contains(t))
        return QStringLiteral("TEXT");
    if (blob.contains(t))
        return QStringLiteral("BLOB");
    if (integer.contains(t))
        return QStringLiteral("INTEGER");
    if (real.contains(t))
        return QStringLiteral("REAL");
    throw TDbError(StoreText::UnknownColumnType, {declaredType});
}

// DATE and TIMESTAMP become timestamp, while TIME stays text. The rest follow the SQLite class,
// REAL mapping to double precision, and an unknown type throws from SqliteColumnType.
QString ServerColumnType(const QString& declaredType) {
    const QString t = declaredType.trimmed().toUpper();
    if (t == "DATE" || t == "TIMESTAMP")
        return QStringLiteral("timestamp");
    const QString sqlite = SqliteColumnType(declaredType);
    if (sqlite == "TEXT")
        return QStringLiteral("text");
    if (sqlite == "BLOB")
        return QStringLiteral("bytea");
    if (sqlite == "INTEGER")
        return QStringLiteral("integer");
    return QStringLiteral("double precision");
}

// Each call tokenizes and parses the statement anew; nothing is kept between calls.
TTranslatedStatement TranslateStatement(const QString& statement, const QString& directory, TSqlTarget target) {
    return Parser(statement, directory, target).Run();
}

// Secrets of the store: a --db address that holds a password never shows it, whatever is
// wrong with the address; the table files, which hold the access codes, are the user's alone.
#include "DbEngine.h"
#include "DbServer.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(StoreUrl, MessagesNeverShowAPassword) {
    const char* bad[] = {
        "postgresql://anna:s3cr3t@127.0.0.1:99999999/talvo", // port out of range
        "postgresql://anna:s3cr3t@host/ta%zzlvo",            // bad % escape
        "postgresql://anna:s3cr3t@[::1/talvo",               // bad IPv6 host
        "postgresql://anna:s3cr3t@host/a/b",                 // bad database name
        "postgresql://anna:s3cr3t@host/talvo?x=1",           // unknown option
        "postgresql://anna:s3/cr3t@host/talvo",              // a password with a slash
        "postgresql://anna:s3cr3t@host/talvo",               // well formed, with a password
        "postgresql://anna:s3@cr3t@host/talvo",              // a password with an "@"
        "postgresql://:s3cr3t/talvo",                        // a password without a user
        "mysql://anna:s3cr3t@host/talvo",                    // unknown kind
        "postgresql://anna@host/talvo?password=s3cr3t",      // a password as an option
        "postgresql://anna@host/talvo?sslmode=require&PassWord=s3cr3t",
        "postgresql://anna@host/talvo?passwd=s3cr3t",        // an option not known
        "postgresql://anna@host/talvo?s3cr3t",               // a password typed alone
        "postgresql:/anna:s3cr3t@host/talvo",                // one slash
        "postgresql:anna:s3cr3t@host/talvo",                 // no slash
        "postgresql:///anna:s3cr3t@host/talvo",              // three slashes
        "postgres:\\\\anna:s3cr3t@host/talvo",                 // backslashes
        "postgresql//anna:s3cr3t@host/talvo",                // the colon forgotten
        "PostgreSQL:/:s3cr3t@host/talvo",                    // no user, one slash
        "postgress://anna:s3cr3t@host/talvo",                // the scheme mistyped
        "anna:s3cr3t@host/talvo",                            // no scheme at all
    };
    for (const char* url : bad) {
        TStoreLocation where;
        QString error;
        EXPECT_FALSE(ParseStoreUrl(url, where, &error)) << url;
        EXPECT_FALSE(error.isEmpty()) << url;
        EXPECT_FALSE(error.contains("s3cr3t") || error.contains("cr3t")) << error.toStdString();
    }
    // What is not a password stays in the message.
    TStoreLocation where;
    QString error;
    EXPECT_FALSE(ParseStoreUrl("postgresql://anna@db.office:5433/a/b", where, &error));
    EXPECT_TRUE(error.contains("anna@db.office:5433/a/b")) << error.toStdString();
    EXPECT_TRUE(ParseStoreUrl("postgresql://anna@[::1]:5433/talvo", where, &error)) << error.toStdString();
}

TEST(StoreUrl, WhatIsWrittenLikeAnAddressIsNeverAFolder) {
    // Mistyped addresses are refused as addresses: taken as a folder, they would be created
    // under a name holding the password.
    for (const char* text : {"postgresql:/anna:pw@host/talvo", "postgres:anna@host/talvo", "postgresql//anna@host/db",
                             "postgresql:\\\\host/db", "mysql:/host/db", "postgresql:", "postgresql://"}) {
        TStoreLocation where;
        QString error;
        EXPECT_FALSE(ParseStoreUrl(text, where, &error)) << text;
        EXPECT_TRUE(where.ProgramDir.isEmpty() && !where.Server) << text;
    }
    // Folders stay folders, also when their names begin like an address.
    for (const char* text : {"postgresql-data", "postgres/data", "./a:b", "/srv/postgresql:old/talvo", "talvo"}) {
        TStoreLocation where;
        QString error;
        EXPECT_TRUE(ParseStoreUrl(text, where, &error)) << text << " " << error.toStdString();
        EXPECT_FALSE(where.Server) << text;
        EXPECT_TRUE(where.ProgramDir.endsWith(QString::fromLatin1(text).mid(text[0] == '.' ? 2 : 0))) << text;
    }
    // A text that repeats an address shows it without its password.
    EXPECT_EQ(RedactStoreAddresses("refused: postgresql:/anna:pw@h/db and 'postgres://x@h/db?password=pw'"),
              "refused: postgresql:/anna:***@h/db and 'postgres://x@h/db?password=***'");
    EXPECT_EQ(RedactStoreAddresses("unexpected argument --from=mysql://anna:pw@h/db, see http://x/y"),
              "unexpected argument --from=mysql://anna:***@h/db, see http://x/y");
    EXPECT_EQ(RedactStoreAddresses("unexpected argument --to=anna:pw@h/db; mail anna@office"),
              "unexpected argument --to=anna:***@h/db; mail anna@office");
}

TEST(StoreUrl, WhatIsWrongComesInTheChosenLanguage) {
    TCatalogue italian;
    italian.LoadLanguage(SourceLanguageDir(), "Italiano");
    struct Case {
        const char* url;
        TStoreText text;
        QStringList args;
    } cases[] = {
        {" ", StoreText::EmptyLocation, {}},
        {"mysql://h/db", StoreText::UnknownLocationKind, {"mysql://h/db"}},
        {"postgresql://anna:s3cr3t@h/db", StoreText::PasswordInAddress, {}},
        {"postgresql://h/a/b", StoreText::InvalidDatabaseName, {"postgresql://h/a/b"}},
        {"postgresql://h/db?sslmode=x", StoreText::UnknownSslMode, {"x", "postgresql://h/db?sslmode=x"}},
        {"postgresql://h/db?timeout=0", StoreText::InvalidTimeout, {"0", "postgresql://h/db?timeout=0"}},
        // The value of an option not known may be a password: not repeated.
        {"postgresql://h/db?x=1", StoreText::UnknownOption, {"x", "postgresql://h/db?x=***"}},
        {"postgresql://h", StoreText::DatabaseNameMissing, {"postgresql://h"}},
        {"postgresql://h/db?password=x", StoreText::PasswordInAddress, {}},
        {"postgresql:/anna:pw@h/db", {471, "%1 is not a valid server address: write it as postgresql://user@host:port/name"},
         {"postgresql:/anna:***@h/db"}},
        {"ftp:/h/db", StoreText::UnknownLocationKind, {"ftp:/h/db"}},
    };
    for (const Case& c : cases) {
        TStoreLocation where;
        QString english, chosen;
        EXPECT_FALSE(ParseStoreUrl(c.url, where, &english)) << c.url;
        EXPECT_FALSE(ParseStoreUrl(c.url, where, &chosen, &italian)) << c.url;
        EXPECT_EQ(english, StoreWords(nullptr, c.text, c.args)) << c.url;
        EXPECT_EQ(chosen, StoreWords(&italian, c.text, c.args)) << c.url;
        EXPECT_NE(chosen, english) << c.url;
    }
}

TEST(StoreFiles, NewTableFilesAreForTheUserAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Miscellaneous.db");
    const mode_t old = ::umask(022);
    {
        TDbConnection db(path, true);
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

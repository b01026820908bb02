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
        {"postgresql://h/db?x=1", StoreText::UnknownOption, {"x", "postgresql://h/db?x=1"}},
        {"postgresql://h", StoreText::DatabaseNameMissing, {"postgresql://h"}},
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

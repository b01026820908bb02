// The store says what went wrong in the chosen language: its own words from the catalogue,
// the database's words passed on as they came.
#include "StoreFixture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <functional>

namespace {
// Whether message holds a text of the catalogue, whatever was put in for its %1, %2 ...
bool Holds(const QString& message, const QString& format) {
    QString pattern;
    for (const QString& piece : format.split(QRegularExpression("%[1-9]")))
        pattern += (pattern.isEmpty() && piece.isEmpty() ? QString() : QStringLiteral(".*")) +
                   QRegularExpression::escape(piece);
    return QRegularExpression(pattern.mid(pattern.startsWith(".*") ? 2 : 0), QRegularExpression::DotMatchesEverythingOption)
        .match(message)
        .hasMatch();
}
} // namespace

TEST_F(StoreTest, ErrorsComeInTheChosenLanguage) {
    const QString code = "0000000012";
    TCatalogue english;
    english.LoadLanguage(SourceLanguageDir(), "English");
    struct Case {
        const char* what;
        std::function<QString()> message;
        std::vector<int> texts; // catalogue texts the message is made of
    } cases[] = {
        {"a save while another program holds a table",
         [&] {
             TForeignLock lock(AccountsFile());
             EXPECT_TRUE(lock.Locked());
             state.ErrorText.clear();
             const TSaveResult saved = SaveThroughUi(*dm, code);
             EXPECT_EQ(saved.Outcome(), TSaveOutcome::Failed);
             return saved.Reason();
         },
         {754, 740}},
        {"a table file gone since the first run",
         [&] {
             const QString moved = LoggerFile() + ".away";
             EXPECT_TRUE(QFile::rename(LoggerFile(), moved));
             QString error;
             EXPECT_FALSE(CheckCustomerTables(tmp.path(), &error, &state.Catalogue));
             EXPECT_TRUE(QFile::rename(moved, LoggerFile()));
             return error;
         },
         {762}},
    };
    for (const char* language : {"English", "Italiano"}) {
        state.Catalogue = TCatalogue();
        state.Catalogue.LoadLanguage(SourceLanguageDir(), language);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.what);
            const QString message = c.message();
            for (int number : c.texts) {
                EXPECT_TRUE(Holds(message, state.LangText(number))) << number << " in " << message.toStdString();
                if (QLatin1String(language) == "Italiano") {
                    EXPECT_FALSE(Holds(message, english.LangText(number))) << number << " in " << message.toStdString();
                }
            }
        }
    }
}

// A store that cannot be built says why in the chosen language, down to the statement the
// table description gave and the file that stood in the way.
TEST(StoreTexts, BuildFailuresComeInTheChosenLanguage) {
    TCatalogue english, italian;
    english.LoadLanguage(SourceLanguageDir(), "English");
    italian.LoadLanguage(SourceLanguageDir(), "Italiano");
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    struct Case {
        const char* what;
        QString type;                                   // the column's type in the description
        std::function<void(const QString& dir)> before; // what stands in the folder beforehand
        std::vector<int> texts;
    } cases[] = {
        {"a column of an unknown type", "NOSUCHTYPE", {}, {761, 978}},
        {"a column without its type", "", {}, {761, 968, 977}},
        {"a table file holding other data",
         "CHAR",
         [&](const QString& dir) {
             QDir().mkpath(dir + "/Data");
             TDbConnection c(dir + "/Data/Customers.db", true);
             c.Exec("CREATE TABLE Other (A TEXT)");
             c.Exec("INSERT INTO Other VALUES ('kept')");
         },
         {761, 961}},
        {"a table file the engine cannot read",
         "CHAR",
         [&](const QString& dir) { writeFile(dir + "/Data/Customers.db", QByteArray(4096, 'x')); },
         {761, 960}},
    };
    for (const Case& c : cases) {
        for (const TCatalogue* texts : {&english, &italian}) {
            SCOPED_TRACE(std::string(c.what) + (texts == &italian ? " (Italiano)" : " (English)"));
            QTemporaryDir dir;
            TSchemaSource source;
            source.Tables.push_back({1, "Customers.db", ""});
            source.Fields.push_back({1, "Code", c.type, 10, "Code", {}, {}, {}, {}, {}, {}});
            WriteSchemaTables(source, dir.path());
            if (c.before)
                c.before(dir.path());
            QString error;
            EXPECT_FALSE(CreateDatabase(dir.path(), nullptr, &error, texts));
            for (int number : c.texts) {
                EXPECT_TRUE(Holds(error, texts->LangText(number))) << number << " in " << error.toStdString();
                if (texts == &italian) {
                    EXPECT_FALSE(Holds(error, english.LangText(number)))
                        << number << " in " << error.toStdString();
                }
            }
        }
    }
}

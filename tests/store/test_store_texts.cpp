// The store says what went wrong in the chosen language: its own words from the catalogue,
// the database's words passed on as they came.
#include "StoreFixture.h"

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
             EXPECT_FALSE(SaveCustomer(*dm, code));
             return state.ErrorText;
         },
         {754, 740}},
        {"a save with no customer open",
         [&] {
             state.ErrorText.clear();
             state.CurrentImage = nullptr;
             EXPECT_FALSE(SaveCustomer(*dm, code));
             state.CurrentImage = &image;
             return state.ErrorText;
         },
         {753}},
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

// The language files that ship with the console: well formed, and holding a text for every
// number the code asks for.
#include "Catalogue.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Numbers written as LangText(123) anywhere in the sources.
QSet<int> NumbersUsedInSources() {
    const QString root = QDir(TALVO_SOURCE_DATA_DIR "/..").absolutePath();
    const QRegularExpression call(R"(LangText\((\d+)\))");
    QSet<int> numbers;
    for (const char* sub : {"src", "apps"}) {
        QDirIterator it(root + '/' + sub, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString text = QString::fromUtf8(ReadAll(it.next()));
            for (const auto& m : call.globalMatch(text))
                numbers.insert(m.captured(1).toInt());
        }
    }
    return numbers;
}

// Words written as {number, "English"} (TStoreText) anywhere in the sources: the number with
// its English, adjacent literals joined. Number 0 marks words that are never translated.
QList<QPair<int, QString>> WordsInSources() {
    const QString root = QDir(TALVO_SOURCE_DATA_DIR "/..").absolutePath();
    const QRegularExpression words(R"re(\{(\d+),\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\})re");
    const QRegularExpression literal(R"re("((?:[^"\\]|\\.)*)")re");
    QList<QPair<int, QString>> found;
    for (const char* sub : {"src", "apps"}) {
        QDirIterator it(root + '/' + sub, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString text = QString::fromUtf8(ReadAll(it.next()));
            for (const auto& m : words.globalMatch(text)) {
                QString english;
                for (const auto& piece : literal.globalMatch(m.captured(2)))
                    english += piece.captured(1).replace("\\\"", "\"").replace("\\\\", "\\");
                if (m.captured(1).toInt() > 0)
                    found.append({m.captured(1).toInt(), english});
            }
        }
    }
    return found;
}

// The placeholders of a text, sorted: "%2 ... %1" gives {"%1", "%2"}.
QStringList Placeholders(const QString& text) {
    QStringList out;
    for (const auto& m : QRegularExpression("%[1-9]").globalMatch(text))
        out << m.captured(0);
    out.sort();
    return out;
}
} // namespace

TEST(LanguageFiles, WellFormedWindows1252WithFiveDigitNumbers) {
    QList<int> previousNumbers;
    for (const char* name : {"English", "Italiano"}) {
        const QByteArray data = ReadAll(SourceLanguageDir() + '/' + name + '/' + name + ".ln2");
        ASSERT_FALSE(data.isEmpty()) << name;
        EXPECT_TRUE(data.endsWith("\r\n")) << name;
        QList<int> numbers;
        const QList<QByteArray> lines = data.left(data.size() - 1).split('\n');
        for (const QByteArray& line : lines) {
            ASSERT_TRUE(line.endsWith('\r')) << name << ": " << line.constData();
            const QByteArray entry = line.left(line.size() - 1);
            ASSERT_TRUE(QRegularExpression("^\\d{5}=.+$").match(QString::fromLatin1(entry)).hasMatch())
                << name << ": " << entry.constData();
            for (char c : entry) {
                const auto b = static_cast<unsigned char>(c);
                EXPECT_FALSE(b < 0x20 || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
                    << name << ": byte " << int(b) << " in " << entry.constData();
            }
            const int number = entry.left(5).toInt();
            EXPECT_FALSE(numbers.contains(number)) << name << ": " << number << " twice";
            numbers << number;
        }
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << name;
        if (!previousNumbers.isEmpty()) {
            EXPECT_EQ(numbers, previousNumbers) << "English and Italiano hold different numbers";
        }
        previousNumbers = numbers;
    }
}

TEST(LanguageFiles, EveryNumberTheCodeUsesHasATextInBothLanguages) {
    QSet<int> numbers = NumbersUsedInSources();
    EXPECT_GT(numbers.size(), 20); // the scan found the sources
    // Numbers the code computes: event names (text 57 + event) and event log texts.
    for (int k = 1; k <= 15; ++k)
        numbers.insert(57 + k);
    for (int n = 10000; n <= 10014; ++n)
        numbers.insert(n);
    for (const char* name : {"English", "Italiano"}) {
        // Each file on its own, without the English fallback.
        QStringList missing;
        const QByteArray data = ReadAll(SourceLanguageDir() + '/' + name + '/' + name + ".ln2");
        for (int number : numbers) {
            const QByteArray key = QByteArray::number(number).rightJustified(5, '0') + '=';
            if (!data.startsWith(key) && !data.contains("\n" + key))
                missing << QString::number(number);
        }
        EXPECT_TRUE(missing.isEmpty()) << name << " lacks texts " << missing.join(", ").toStdString();
    }
}

TEST(LanguageFiles, ShippedCatalogueLooksUpBothLanguages) {
    TCatalogue catalogue;
    ASSERT_TRUE(catalogue.LoadLanguage(SourceLanguageDir(), "Italiano"));
    EXPECT_EQ(catalogue.LangText(24), "Agenda");
    EXPECT_EQ(catalogue.LangText(34), "Nullo");
    EXPECT_EQ(catalogue.LangText(35), "Messaggi vocali");
    EXPECT_EQ(catalogue.LangText(52), "Chiamata in corso");
    EXPECT_EQ(catalogue.Yes, QString::fromUtf8("Sì"));
    EXPECT_EQ(catalogue.LangText(77) + "1", "Messaggio 1");
    ASSERT_TRUE(catalogue.LoadLanguage(SourceLanguageDir(), "English"));
    EXPECT_EQ(catalogue.LangText(24), "Phonebook");
    EXPECT_EQ(catalogue.LangText(10014), "Call not answered");
}

TEST(LanguageFiles, WordsWithTheirEnglishInTheCodeMatchBothLanguages) {
    const QList<QPair<int, QString>> inCode = WordsInSources();
    ASSERT_GT(inCode.size(), 50); // the scan found the store's words
    TCatalogue english, italian;
    english.LoadLanguage(SourceLanguageDir(), "English");
    italian.LoadLanguage(SourceLanguageDir(), "Italiano");
    for (const auto& [number, words] : inCode) {
        SCOPED_TRACE(QString::number(number).toStdString() + " " + words.toStdString());
        // What the logs say in English is what the English catalogue says.
        EXPECT_EQ(english.LangText(number), words);
        // Italian chosen, the text is Italian and takes the same arguments.
        const QString text = italian.LangText(number);
        EXPECT_NE(text, words);
        EXPECT_EQ(Placeholders(text), Placeholders(words)) << text.toStdString();
    }
}

// talvo2 customer find: hits with the field that holds the text, JSON, exit statuses.
#include "CliRun.h"
#include "ImageFile.h"
#include "StoreFixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
// Each test gets a fresh temporary folder. The program folder inside it is only named here and is
// never made by the fixture, and every Run passes it to the tool with --dir.
class CliFindTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString dir;
    void SetUp() override {
        dir = tmp.filePath("program");
    }
    // The tool's commands in this process.
    std::tuple<int, QString, QString> Run(const QStringList& args) {
        const TCliResult r = RunTalvo2Captured(QStringList{"--dir", dir} + args);
        return {r.Status, r.Out, r.Err};
    }
    // Writes an image file with entry 4 described as "Vigilanza" under tmp, outside the program
    // folder, then saves it through the tool. A failed step ends only this helper, but it still
    // marks the test failed.
    void Store(const QString& code, const QString& name, const QString& number) {
        TConfigImage image;
        InitConfigImage(image, "Number", "Message");
        image.SetCodice(code);
        image.SetNome(name);
        image.SetEntryDescription(4, "Vigilanza");
        image.SetEntryNumber(4, number);
        const QString file = tmp.filePath(code + ".tv2");
        QString error;
        ASSERT_TRUE(WriteImageFile(file, image, error));
        ASSERT_EQ(std::get<0>(Run({"--quiet", "customer", "save", file})), 0);
    }
};
} // namespace

TEST_F(CliFindTest, FindsByAnyFieldAndSaysWhere) {
    EXPECT_EQ(std::get<0>(Run({"customer", "find", "rossi"})), 1) << "no database yet";
    Store("0000000001", "Mario Rossi", "0212345678");
    Store("0000000002", "Anna Bianchi", "0399887766");

    // The query holds a space that the stored number lacks, yet the hit is expected on entry 4's
    // number, and the line names that field.
    auto [status, out, err] = Run({"customer", "find", "02 1234"});
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("0000000001  Mario Rossi  Phonebook entry 4: 0212345678")) << out.toStdString();

    // The upper-case text must still match "Anna Bianchi", reported under the "name" field. With
    // one hit, "more" stays false.
    auto [jsonStatus, json, jsonErr] = Run({"customer", "find", "BIANCHI", "--json"});
    EXPECT_EQ(jsonStatus, 0);
    const QJsonObject doc = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonArray hits = doc["hits"].toArray();
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].toObject()["Codice"].toString(), "0000000002");
    EXPECT_EQ(hits[0].toObject()["field"].toString(), "name");
    EXPECT_FALSE(doc["more"].toBool());

    // A percent sign, an underscore and a quote must be taken as plain text: there is no hit, exit
    // 1, nothing on stdout and the reason on stderr.
    auto [none, noneOut, noneErr] = Run({"customer", "find", "100%_'x"});
    EXPECT_EQ(none, 1);
    EXPECT_TRUE(noneOut.isEmpty());
    EXPECT_TRUE(noneErr.contains("no customer holds")) << noneErr.toStdString();

    // Usage errors (exit 2): no text, a blank text, two texts, and a limit of zero.
    EXPECT_EQ(std::get<0>(Run({"customer", "find"})), 2);
    EXPECT_EQ(std::get<0>(Run({"customer", "find", "  "})), 2);
    EXPECT_EQ(std::get<0>(Run({"customer", "find", "a", "b"})), 2);
    EXPECT_EQ(std::get<0>(Run({"customer", "find", "a", "--limit", "0"})), 2);
    // Both stored customers have "Vigilanza" in entry 4, so a limit of 1 leaves one hit out and
    // the output says so.
    auto [limited, limitedOut, limitedErr] = Run({"customer", "find", "vigilanza", "--limit", "1"});
    EXPECT_EQ(limited, 0);
    EXPECT_TRUE(limitedOut.contains("more than 1")) << limitedOut.toStdString();
}

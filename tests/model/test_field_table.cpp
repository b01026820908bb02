// The field table: it must account for every byte of the image once, and every caption it
// names must be in both language files.
#include "FieldTable.h"
#include "TestSupport.h"

#include <QSet>
#include <gtest/gtest.h>
#include <vector>

TEST(FieldTable, EveryByteBelongsToExactlyOneFieldInItsSection) {
    std::vector<QString> owner(Image::Size);
    QSet<QString> keys;
    for (const TFieldAt& at : AllFields()) {
        EXPECT_FALSE(keys.contains(at.Key)) << at.Key.toStdString() << " twice";
        keys.insert(at.Key);
        const TSectionInfo& section = SectionInfo(at.Group->Section);
        EXPECT_TRUE(at.Offset >= section.Offset && at.Offset + at.Size <= section.Offset + section.Size)
            << at.Key.toStdString() << " outside its section " << section.Key;
        EXPECT_TRUE(at.Key.startsWith(QLatin1String(section.Key))) << at.Key.toStdString();
        ASSERT_GT(at.Size, 0) << at.Key.toStdString();
        ASSERT_LE(at.Offset + at.Size, Image::Size) << at.Key.toStdString();
        for (int b = at.Offset; b < at.Offset + at.Size; ++b) {
            EXPECT_TRUE(owner[size_t(b)].isEmpty())
                << "byte " << b << " in " << owner[size_t(b)].toStdString() << " and "
                << at.Key.toStdString();
            owner[size_t(b)] = at.Key;
        }
        // A key finds its own field back.
        const auto found = FindField(at.Key);
        ASSERT_TRUE(found) << at.Key.toStdString();
        EXPECT_EQ(found->Offset, at.Offset);
    }
    for (int b = 0; b < Image::Size; ++b)
        EXPECT_FALSE(owner[size_t(b)].isEmpty()) << "byte " << b << " belongs to no field";

    // The sections follow each other without a gap and fill the image.
    int next = 0;
    for (const TSectionInfo& s : Sections()) {
        EXPECT_EQ(s.Offset, next) << s.Key;
        next = s.Offset + s.Size;
    }
    EXPECT_EQ(next, Image::Size);
}

TEST(FieldTable, EveryTextTheTableNamesIsInBothLanguages) {
    const QList<int> numbers = FieldTableTexts();
    EXPECT_TRUE(numbers.contains(29) && numbers.contains(162) && numbers.contains(886)); // the scan is real
    EXPECT_TRUE(numbers.contains(EventNameText(Image::EventRecordCount))); // the single-number record is named too
    for (const char* name : {"English", "Italiano"}) {
        const QByteArray data = ReadAll(SourceLanguageDir() + '/' + name + '/' + name + ".ln2");
        ASSERT_FALSE(data.isEmpty()) << name;
        QStringList missing;
        for (int number : numbers) {
            const QByteArray key = QByteArray::number(number).rightJustified(5, '0') + '=';
            if (!data.startsWith(key) && !data.contains("\n" + key))
                missing << QString::number(number);
        }
        EXPECT_TRUE(missing.isEmpty()) << name << " lacks texts " << missing.join(", ").toStdString();
    }
}

// The caption a change in one field is named by, for the Edit menu's steps.
TEST(FieldTable, CaptionOfAFieldBySectionAndKey) {
    EXPECT_EQ(FieldCaptionText(TSection::Phonebook, "number"), 29);
    EXPECT_EQ(FieldCaptionText(TSection::Options, "rings"), 109);
    EXPECT_EQ(FieldCaptionText(TSection::Options, "description"), 32); // a voice message's
    EXPECT_EQ(FieldCaptionText(TSection::Account, "Nome"), 147);
    EXPECT_EQ(FieldCaptionText(TSection::Outputs, "number"), 0);
}

// What the console shows in the chosen language beyond its own captions: dates, the serial
// port's reasons, the product's one spelling.
#include "Catalogue.h"
#include "QtTranslations.h"
#include "SerialPort.h"
#include "TestSupport.h"

#include <QDate>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(LanguageTexts, DatesFollowTheChosenLanguage) {
    const QDate day(2026, 12, 13);
    ApplyQtTranslations("Italiano");
    EXPECT_EQ(QLocale().toString(day, QLocale::LongFormat), "domenica 13 dicembre 2026");
    ApplyQtTranslations("English");
    EXPECT_TRUE(QLocale().toString(day, QLocale::LongFormat).contains("December"));
}

TEST(LanguageTexts, PortReasonsComeFromTheCatalogue) {
    QTemporaryDir dir;
    for (const char* language : {"English", "Italiano"}) {
        TCatalogue catalogue;
        catalogue.LoadLanguage(SourceLanguageDir(), language);
        TComm comm;
        comm.Texts = &catalogue;
        comm.DevicePath = dir.filePath("ttyUSB9");
        EXPECT_FALSE(CommOpen(comm));
        EXPECT_EQ(comm.OpenError, catalogue.LangText(726).arg(comm.DevicePath)) << language;
    }
    TComm plain; // without texts: the English wording
    plain.DevicePath = dir.filePath("ttyUSB9");
    EXPECT_FALSE(CommOpen(plain));
    EXPECT_EQ(plain.OpenError, dir.filePath("ttyUSB9") + " does not exist.");
}

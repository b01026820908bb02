// What a text field takes of typed or pasted text: the field's rule, the Windows-1252
// character set of the image and the room left.
#include "TextCodec.h"

#include <gtest/gtest.h>

namespace {
QChar DialDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || c == u',' ? c : QChar();
}
QChar Upper(QChar c) {
    return c.toUpper();
}
} // namespace

TEST(TextFit, KeepsWhatTheImageCanHoldAndNamesTheRest) {
    const struct {
        QString text;
        qsizetype room;
        std::function<QChar(QChar)> rule;
        QString kept;
        QStringList refused, notStorable;
        qsizetype cut;
    } cases[] = {
        {u"ul. Łódzka"_qs, 50, {}, u"ul. ódzka"_qs, {}, {u"Ł"_qs}, 0},
        {u"北京"_qs, 50, {}, {}, {}, {u"北"_qs, u"京"_qs}, 0},
        // A character outside the 16-bit range is one character, named once however often met.
        {u"🚨a🚨"_qs, 50, {}, u"a"_qs, {}, {u"🚨"_qs}, 0},
        // The code page's own characters pass, also those of the bytes 0x80..0x9F.
        {u"ü € “x” – ŠŽœ"_qs, 50, {}, u"ü € “x” – ŠŽœ"_qs, {}, {}, 0},
        {u"+39 02#5,1*"_qs, 20, DialDigit, u"39025,1"_qs, {u"+"_qs, u" "_qs, u"#"_qs, u"*"_qs}, {}, 0},
        {u"+北1"_qs, 20, DialDigit, u"1"_qs, {u"+"_qs, u"北"_qs}, {}, 0},
        {u"abcdef"_qs, 4, {}, u"abcd"_qs, {}, {}, 2},
        {u"aŁbc"_qs, 2, Upper, u"AB"_qs, {}, {u"Ł"_qs}, 1},
        {u"x"_qs, 0, {}, {}, {}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TTextFit fit = FitText(c.text, c.room, c.rule);
        EXPECT_EQ(fit.Kept, c.kept);
        EXPECT_EQ(fit.Refused, c.refused);
        EXPECT_EQ(fit.NotStorable, c.notStorable);
        EXPECT_EQ(fit.Cut, c.cut);
        EXPECT_EQ(fit.Lost(), !c.refused.isEmpty() || !c.notStorable.isEmpty() || c.cut > 0);
        // What is kept is stored one byte per character and reads back the same.
        EXPECT_EQ(ToAnsi(fit.Kept).size(), fit.Kept.size());
        EXPECT_EQ(FromAnsi(ToAnsi(fit.Kept)), fit.Kept);
    }
}

TEST(TextFit, AnsiCharactersAreExactlyThoseThatRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        const QString c = FromAnsi(QByteArray(1, char(b)));
        EXPECT_TRUE(IsAnsiCharacter(c[0].unicode())) << b;
    }
    for (char32_t u : {0x0141u, 0x4EACu, 0x1F6A8u, 0x20ADu, 0x0080u, 0x009Fu})
        EXPECT_FALSE(IsAnsiCharacter(u)) << uint32_t(u);
}

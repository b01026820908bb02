/*
 * Converts between Windows-1252 bytes and QString, character by character, one byte to one QChar.
 * Bytes 0x80..0x9F go through kHigh; all other bytes keep their value as the code point. FitText
 * uses IsAnsiCharacter to decide what a text field may keep, and SplitLines breaks a file into
 * lines for the settings reader.
 */
#include "TextCodec.h"

namespace {
// Code points of bytes 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined,
// which are kept as the matching C1 control characters so that every byte round-trips.
constexpr char16_t kHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
} // namespace

QString FromAnsi(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes below 0x80, from 0xA0 up, and the five marked 0 keep their own value as the code
        // point, so the result is as long as the input.
        if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
            out.append(QChar(kHigh[b - 0x80]));
        else
            out.append(QChar(char16_t(b)));
    }
    return out;
}

QByteArray ToAnsi(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        // This single test covers both ASCII and the upper range, which share their code point
        // with their byte.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        char byte = '?';
        for (int i = 0; i < 32; ++i) {
            if ((kHigh[i] != 0 && kHigh[i] == u) || (kHigh[i] == 0 && u == char16_t(0x80 + i))) {
                byte = char(0x80 + i);
                break;
            }
        }
        out.append(byte);
    }
    return out;
}

bool IsAnsiCharacter(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    for (int i = 0; i < 32; ++i)
        if ((kHigh[i] != 0 && kHigh[i] == c) || (kHigh[i] == 0 && c == char32_t(0x80 + i)))
            return true;
    return false;
}

TTextFit FitText(const QString& text, qsizetype room, const std::function<QChar(QChar)>& rule) {
    TTextFit fit;
    auto note = [](QStringList& list, const QString& c) {
        if (!list.contains(c))
            list.append(c);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane is a pair of QChars and counts as one.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QString original = text.mid(i, pair ? 2 : 1);
        if (pair)
            ++i;
        ++fit.Given;
        QChar c = original[0];
        if (rule) {
            // For a surrogate pair the rule sees only the first half. A pair that the rule does
            // not refuse still lands in NotStorable.
            c = rule(c);
            if (c.isNull()) {
                note(fit.Refused, original);
                continue;
            }
        }
        if (pair || c.isSurrogate() || !IsAnsiCharacter(c.unicode())) {
            note(fit.NotStorable, original);
            continue;
        }
        // With room 2, "abc" keeps "ab" and sets Cut to 1. Refused characters never use up room.
        if (fit.Kept.size() < room)
            fit.Kept.append(c);
        else
            ++fit.Cut;
    }
    return fit;
}

QList<QByteArray> SplitLines(const QByteArray& data) {
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.append(line);
            line.clear();
            // A CR directly followed by LF ends one line, not two.
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // A last line without an ending is kept, but no empty line is added after a final break: "a\n"
    // gives ["a"], "a\n\n" gives ["a", ""], and empty data gives no lines.
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

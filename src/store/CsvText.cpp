/*
 * Writes CSV fields and records, quoting only where needed, and reads records from a device 64 KiB
 * at a time. fill decodes each chunk into buffer_, first dropping the text before pos_, so the
 * buffer holds only unread text and pos_ is the read cursor. Next parses one character at a time
 * through a peek that refills the buffer as needed; on the first call with a null separator it
 * looks ahead to the first record's end and guesses the separator from it.
 */
#include "CsvText.h"

#include <QIODevice>

namespace {
constexpr qint64 kChunk = 64 * 1024;
const QChar kQuote = u'"';
} // namespace

bool IsCsvSeparator(QChar c) { return c == u',' || c == u';' || c == u'\t'; }

QString CsvField(const QString& value, QChar separator) {
    if (!value.contains(separator) && !value.contains(kQuote) && !value.contains(u'\r') && !value.contains(u'\n'))
        return value;
    // A quote inside is doubled: a"b becomes "a""b".
    return kQuote + QString(value).replace(kQuote, QStringLiteral("\"\"")) + kQuote;
}

QString CsvRecord(const QStringList& fields, QChar separator) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += separator;
        line += CsvField(fields[i], separator);
    }
    return line + QStringLiteral("\r\n");
}

// Separators are counted only outside quotes; a tie keeps the earlier candidate, so comma wins
// when none occurs. "a;b,c;d" has two semicolons against one comma and gives ';'.
QChar GuessCsvSeparator(const QString& header) {
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {u',', u';', u'\t'};
    bool quoted = false;
    for (QChar c : header) {
        if (c == kQuote)
            quoted = !quoted;
        else if (!quoted)
            for (int i = 0; i < 3; ++i)
                counts[i] += c == candidates[i];
    }
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

TCsvReader::TCsvReader(QIODevice& device, QChar separator, TEncoding encoding)
    : device_(device), separator_(separator),
      decoder_(encoding == TEncoding::Utf8 ? QStringDecoder(QStringDecoder::Utf8) : QStringDecoder("windows-1252")) {}

bool TCsvReader::fill() {
    if (atEnd_)
        return false;
    QByteArray bytes(kChunk, Qt::Uninitialized);
    const qint64 n = device_.read(bytes.data(), kChunk);
    // A read of zero ends the text; a negative read also marks the device as failed.
    if (n <= 0) {
        atEnd_ = true;
        failed_ = n < 0;
        return false;
    }
    bytes.truncate(n);
    if (first_) {
        first_ = false;
        // The byte order mark is removed only at the very start of the file.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
    }
    // The consumed text goes before new text is appended; the stateful decoder keeps a character
    // split across two chunks whole.
    buffer_.remove(0, pos_);
    pos_ = 0;
    buffer_ += decoder_.decode(bytes);
    return true;
}

bool TCsvReader::Next(TCsvRecord& record) {
    record = TCsvRecord{};
    record.Line = line_;
    // One character ahead; false when the text has ended.
    auto peek = [&](QChar& c) {
        // Refills until a character is available.
        while (pos_ >= buffer_.size())
            if (!fill())
                return false;
        c = buffer_[pos_];
        return true;
    };
    QChar c;
    if (!peek(c))
        return false;
    if (separator_.isNull()) {
        // The whole first record, to count its separators.
        auto recordEnd = [&] {
            bool quoted = false;
            // Quote toggling keeps a line break inside a quoted field from ending the first
            // record.
            for (qsizetype i = pos_; i < buffer_.size(); ++i) {
                if (buffer_[i] == kQuote)
                    quoted = !quoted;
                else if (!quoted && (buffer_[i] == u'\r' || buffer_[i] == u'\n'))
                    return i;
            }
            return qsizetype(-1);
        };
        qsizetype end = recordEnd();
        // Reads further chunks until a record end appears or the text ends; with no end, the whole
        // rest of the text is used.
        while (end < 0 && fill())
            end = recordEnd();
        separator_ = GuessCsvSeparator(buffer_.mid(pos_, end < 0 ? -1 : end - pos_));
    }
    QString field;
    // started records whether the field has any character yet, so a quote opens quoting only at
    // the field's start; afterQuote marks text just after a closing quote.
    bool quoted = false, afterQuote = false, started = false;
    for (;;) {
        // At the end of the text the last field is still returned, so a final record without a
        // line end is kept; an empty rest returned false above, so a trailing line end adds no
        // empty record.
        if (!peek(c)) {
            if (quoted)
                record.QuotesUnpaired = true;
            record.Fields << field;
            return true;
        }
        ++pos_;
        if (quoted) {
            if (c == kQuote) {
                QChar n;
                // A doubled quote inside quotes stands for one quote.
                if (peek(n) && n == kQuote) {
                    ++pos_;
                    field += kQuote;
                } else {
                    quoted = false;
                    afterQuote = true;
                }
            } else {
                field += c;
                QChar n;
                // Line breaks inside quotes advance the line count, CR LF only once.
                if (c == u'\n' || (c == u'\r' && !(peek(n) && n == u'\n')))
                    ++line_;
            }
            continue;
        }
        if (c == separator_) {
            record.Fields << field;
            field.clear();
            afterQuote = started = false;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r') {
                QChar n;
                // CR LF ends one record, not two.
                if (peek(n) && n == u'\n')
                    ++pos_;
            }
            ++line_;
            record.Fields << field;
            return true;
        }
        if (c == kQuote && !started) {
            quoted = true;
            started = true;
            continue;
        }
        // Text after a closing quote is kept but flagged: "ab"c reads as abc with QuotesUnpaired
        // set.
        if (afterQuote)
            record.QuotesUnpaired = true;
        started = true;
        field += c;
    }
}

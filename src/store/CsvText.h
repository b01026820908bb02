#pragma once
// Comma-separated text as spreadsheets write it: fields separated by one character, a field
// that holds the separator, a quote, a carriage return or a line feed enclosed in quotes with
// each quote doubled, records ended by CR LF. The reader takes CR LF, LF or CR as a record's
// end, a byte order mark before the first record, and reads a file of any length a piece at a
// time.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

class QIODevice;

// The separators a file may use: comma, semicolon, tab.
bool IsCsvSeparator(QChar c);

// One field as written: quoted only when it must be.
QString CsvField(const QString& value, QChar separator);
// One record with its line end.
QString CsvRecord(const QStringList& fields, QChar separator);

// The separator of a file whose first record is header: the one of comma, semicolon and tab
// that occurs most often outside quotes (comma when none does).
QChar GuessCsvSeparator(const QString& header);

// One record as read, with the line of the file it starts on (1 for the first).
struct TCsvRecord {
    qint64 Line = 0;
    QStringList Fields;
    // A quoted field was still open at the end of the file, or a closing quote was followed by
    // something other than the separator or the record's end (kept as written).
    bool QuotesUnpaired = false;
};

// Reads the records of a device from its current position. The bytes are UTF-8, or, when
// asked, Windows-1252. A null separator is taken from the first record (GuessCsvSeparator).
class TCsvReader {
  public:
    enum class TEncoding { Utf8, Windows1252 };
    TCsvReader(QIODevice& device, QChar separator, TEncoding encoding = TEncoding::Utf8);

    // The next record; false at the end of the file or when the device fails (Failed()).
    bool Next(TCsvRecord& record);
    // The text was not valid UTF-8 somewhere (only for TEncoding::Utf8).
    bool InvalidText() const { return decoder_.hasError(); }
    bool Failed() const { return failed_; }
    // The separator in use (known once the first record was read).
    QChar Separator() const { return separator_; }

  private:
    QIODevice& device_;
    QChar separator_;
    QStringDecoder decoder_;
    QString buffer_;
    qsizetype pos_ = 0;
    qint64 line_ = 1;
    bool atEnd_ = false, failed_ = false, first_ = true;
    bool fill(); // more text into the buffer; false when there is none
};

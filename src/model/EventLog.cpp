/*
 * Turns the image's event log into rows of catalogue texts and writes those rows out as text, CSV
 * or JSON. EventLogRows reads the 3-byte records in order and asks EventTextNumber for a catalogue
 * number. It stops at the first record that has no text; FillDetails adds the input, output or
 * phonebook detail. EventLogGrid adds a header and a closing blank row for display, and
 * EventLogText joins the grid rows with CR LF in ANSI. The CSV and JSON forms are built straight
 * from the rows in UTF-8.
 */
#include "EventLog.h"

#include "Catalogue.h"
#include "RegularFile.h"
#include "TextCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Maps a record's code and parameters to a catalogue number, or 0 where no branch matches. Code 12
// decides by p2 and codes 15 and 20 decide by p1, so code 20 with p1 22 and p2 5 gives 10012.
int EventTextNumber(uint8_t code, uint8_t p1, uint8_t p2) {
    switch (code) {
    case 10: // alarms
        return p1 == 18 ? 10000 : 0;
    case 12: // calls: p1 is the phonebook entry, p2 the outcome
        switch (p2) {
        case 15:
            return 10009;
        case 20:
            return 10014;
        case 22:
            return 10010;
        }
        return 0;
    case 15: // faults
        switch (p1) {
        case 11:
            return 10002;
        case 19:
            return 10006;
        case 21:
            return 10004;
        }
        return 0;
    case 20: // restores and system events
        switch (p1) {
        case 11:
            return 10003;
        case 18:
            return 10001;
        case 19:
            return 10007;
        case 21:
            return 10005;
        case 22:
            // Every p2 from 1 to 8 shares one text; FillDetails shows the value itself as the
            // input number through row.P2.
            if (p2 >= 1 && p2 <= 8)
                return 10012;
            if (p2 == 20)
                return 10013;
            if (p2 == 21)
                return 10011;
            return 0;
        }
        return 0;
    case 22: // output switched remotely
        return 10008;
    }
    return 0;
}

namespace {
QString Numbered(const QString& text, int n) {
    return text + " #" + QString::number(n);
}

void FillDetails(TEventLogRow& row, const TConfigImage& image, const TCatalogue& catalogue) {
    switch (row.TextNumber) {
    case 10000: // input alarm, input restored, input alarms blocked
    case 10001:
    case 10012:
        row.Detail = Numbered(catalogue.LangText(139), row.P2); // input
        break;
    case 10008: // output switched remotely
        row.Detail = Numbered(catalogue.LangText(140), row.P2); // output
        break;
    case 10009: // call successful
    case 10010: // call failed
        row.Detail = Numbered(catalogue.LangText(29), row.P1); // phonebook number
        // A record naming no phonebook entry (0, or beyond the 32) shows no description.
        if (row.P1 >= 1 && row.P1 <= Image::EntryCount)
            row.Entry = image.EntryDescription(row.P1);
        break;
    }
}
} // namespace

QList<TEventLogRow> EventLogRows(const TConfigImage& image, const TCatalogue& catalogue) {
    QList<TEventLogRow> rows;
    for (int r = 0; r < Image::LogRecordCount; ++r) {
        const uint8_t* record = image.at(TConfigImage::LogRecordOffset(r));
        TEventLogRow row;
        row.Code = record[0];
        row.P1 = record[1];
        row.P2 = record[2];
        row.TextNumber = EventTextNumber(row.Code, row.P1, row.P2);
        row.Event = row.TextNumber ? catalogue.LangText(row.TextNumber) : QString();
        // A record with an unknown combination, or whose text the catalogue lacks in both
        // languages, ends the log, and no later record is shown.
        if (row.Event.isEmpty())
            break;
        row.Number = r + 1;
        FillDetails(row, image, catalogue);
        rows.append(row);
    }
    return rows;
}

QStringList EventLogHeader(const TCatalogue& catalogue) {
    // Event, description, phonebook entry.
    return {QString(), catalogue.LangText(360), catalogue.LangText(32), catalogue.LangText(361)};
}

QStringList EventLogCells(const TEventLogRow& row) {
    return {QString::number(row.Number), row.Event, row.Detail, row.Entry};
}

QList<QStringList> EventLogGrid(const QList<TEventLogRow>& rows, const TCatalogue& catalogue) {
    QList<QStringList> grid;
    grid.reserve(rows.size() + 2);
    grid.append(EventLogHeader(catalogue));
    for (const TEventLogRow& row : rows)
        grid.append(EventLogCells(row));
    // A row of four empty cells closes the grid, so the text export ends with a line that holds
    // only separators.
    grid.append(QStringList(4, QString()));
    return grid;
}

QString EventLogLine(const QStringList& cells, TLogLayout layout) {
    const auto cell = [&](int i) { return i < cells.size() ? cells[i] : QString(); };
    if (layout == TLogLayout::Pipe)
        return cell(0) + '|' + cell(1) + '|' + cell(2) + '|' + cell(3);
    // The tab layout puts two tabs before the detail and the entry: {"3","Alarm","Input #2",""}
    // becomes "3\tAlarm\t\tInput #2\t\t".
    return cell(0) + '\t' + cell(1) + "\t\t" + cell(2) + "\t\t" + cell(3);
}

QByteArray EventLogText(const QList<QStringList>& gridRows, TLogLayout layout) {
    QByteArray text;
    for (const QStringList& cells : gridRows)
        text += ToAnsi(EventLogLine(cells, layout)) + "\r\n";
    return text;
}

namespace {
QString CsvField(const QString& value) {
    // Only fields holding a comma, quote or line break are quoted, with inner quotes doubled: a"b
    // becomes "a""b".
    if (!value.contains(',') && !value.contains('"') && !value.contains('\r') && !value.contains('\n'))
        return value;
    return '"' + QString(value).replace('"', "\"\"") + '"';
}
} // namespace

QByteArray EventLogCsv(const QList<TEventLogRow>& rows) {
    QString text = QStringLiteral("number,code,parameter1,parameter2,event,detail,entry\r\n");
    for (const TEventLogRow& row : rows) {
        const QStringList fields = {QString::number(row.Number), QString::number(row.Code),
                                    QString::number(row.P1),     QString::number(row.P2),
                                    CsvField(row.Event),         CsvField(row.Detail),
                                    CsvField(row.Entry)};
        text += fields.join(',') + "\r\n";
    }
    return text.toUtf8();
}

QByteArray EventLogJson(const QList<TEventLogRow>& rows) {
    QJsonArray array;
    for (const TEventLogRow& row : rows)
        array.append(QJsonObject{{"number", row.Number},
                                 {"code", row.Code},
                                 {"parameter1", row.P1},
                                 {"parameter2", row.P2},
                                 {"event", row.Event},
                                 {"detail", row.Detail},
                                 {"entry", row.Entry}});
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QString WithTxtExtension(const QString& path) {
    // With no '/' the index is -1, so nameStart is 0 and the whole path is the name: "report.csv"
    // gives "report.txt", but for "dir.d/log" the dot at 3 lies before nameStart 6, which gives
    // "dir.d/log.txt".
    const qsizetype nameStart = path.lastIndexOf('/') + 1;
    const qsizetype dot = path.lastIndexOf('.');
    // A dot that starts the file name (".log") is part of the name, not an extension.
    if (dot > nameStart)
        return path.left(dot) + ".txt";
    return path + ".txt";
}

bool WriteFileReplacing(const QString& path, const QByteArray& bytes, QString& error) {
    return WriteOutputFile(path, bytes, error);
}

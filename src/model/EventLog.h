#pragma once
// The event log section of an image as the installer reads it: one row per record with its
// event text and details, and the exports of that list (the two text layouts of the console,
// CSV and JSON for spreadsheets and scripts). Shared by the event log page and talvo2.

#include "ConfigImage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class TCatalogue;

// The catalogue text number (10000..10014) of a record's event; 0 when the record is no
// known event.
int EventTextNumber(uint8_t code, uint8_t p1, uint8_t p2);

// One listed record. Number is its place in the list (1-based); Detail and Entry are the
// two detail columns (either may be empty).
struct TEventLogRow {
    int Number = 0;
    uint8_t Code = 0, P1 = 0, P2 = 0;
    int TextNumber = 0;
    QString Event, Detail, Entry;
};

// The records of the image's log section from the first on, up to the first one whose event
// has no text in the catalogue (at most 256).
QList<TEventLogRow> EventLogRows(const TConfigImage& image, const TCatalogue& catalogue);

// The four cells of the grid's header row and of a record's row.
QStringList EventLogHeader(const TCatalogue& catalogue);
QStringList EventLogCells(const TEventLogRow& row);

// The grid as the page shows it: header row, one row per record, one empty row.
QList<QStringList> EventLogGrid(const QList<TEventLogRow>& rows, const TCatalogue& catalogue);

enum class TLogLayout {
    Tab,  // cell 0, TAB, cell 1, TAB, TAB, cell 2, TAB, TAB, cell 3
    Pipe, // the four cells joined by "|"
};

// One exported line (without its line end).
QString EventLogLine(const QStringList& cells, TLogLayout layout);
// The text export of grid rows: each line in Windows-1252, ended by CR LF.
QByteArray EventLogText(const QList<QStringList>& gridRows, TLogLayout layout);

// CSV (RFC 4180, UTF-8, CR LF, header row) and JSON (an array of objects, UTF-8) of the
// records, with the fields number, code, parameter1, parameter2, event, detail, entry.
QByteArray EventLogCsv(const QList<TEventLogRow>& rows);
QByteArray EventLogJson(const QList<TEventLogRow>& rows);

// The name with its extension replaced by ".txt" (appended when the file name has none).
QString WithTxtExtension(const QString& path);

// Writes bytes to path through a temporary file beside it that replaces the target only when
// complete, so that a failure leaves an existing file as it was; the file is the user's alone,
// and a link, a FIFO or a folder under the name is refused. False with the reason in error.
bool WriteFileReplacing(const QString& path, const QByteArray& bytes, QString& error);

#pragma once
// The customer list to and from a spreadsheet: the account fields of every customer of this
// console as comma-separated text (UTF-8, a header row, quoted where needed), and such a file
// read back into the store, creating customers or updating their account fields.
//
// The header row names the columns in the catalogue's language; a file read back may name them
// in any installed language, in any order. Code is the only column a file must have: a missing
// account column leaves that field as stored (empty for a new customer). Last change and device
// state are written for the reader only; reading ignores them, since a save sets the date and
// only the device knows what it holds.
//
// An import checks every row before it writes anything. The writes are then one save per
// customer (each with its history version and the usual questions about changes made by
// someone else in between), not one transaction over the whole file: a file of many thousands
// of customers would otherwise hold every other console off the store for the whole run. What
// a failure half-way leaves is said exactly (each line not written, with why); running the same
// file again finishes it, and customers already written then come back as unchanged.

#include "ConfigImage.h"
#include "DataProc.h"

#include <QChar>
#include <QStringList>
#include <functional>

class TCatalogue;

// The columns in the order an export writes them.
enum class TCsvColumn { Code, Name, Address, Town, Telephone, Description, Note, LastChange, DeviceState };
inline constexpr int kCsvColumnCount = 9;

// The header row's texts in the catalogue's language (English wording where it has none).
QStringList CsvHeader(const TCatalogue* texts);

// The separator spreadsheets of the catalogue's language expect (comma, or semicolon where the
// comma is the decimal mark).
QChar DefaultCsvSeparator(const TCatalogue* texts);

// Receives the text in pieces; false with the reason in why when it could not be written.
using TCsvOut = std::function<bool(const QByteArray& bytes, QString* why)>;

struct TCsvExport {
    QChar Separator = u',';
    bool ByteOrderMark = true; // so that spreadsheets read it as UTF-8
    bool DeviceStates = true; // false: the device column stays empty
};

// Writes every customer of this console in code order, a batch at a time, as one state of the
// store. Progress: SetMaximum (the count) and steps through the state's UI host. Answers the
// number of customers written, or why the store could not be read or the text not written.
TStoreAnswer<qint64> WriteCustomerCsv(TModuloDati& dm, const TCsvExport& how, const TCsvOut& out);

enum class TCsvAction { Create, Update, Unchanged };

struct TCsvImport {
    QChar Separator;   // null: the one the header row uses
    bool SkipBad = false;
    bool DryRun = false; // check and say what would be done; nothing is written
    // The configuration of a new customer; none: a new customer's defaults.
    const TConfigImage* Base = nullptr;
    // Language folders whose header texts are recognised besides the catalogue's own.
    QStringList LanguageDirs;
    // Each problem of a bad row (a row may have several), as it is found.
    std::function<void(qint64 line, const QString& reason)> BadRow;
    // Each row written (or, dry, that would be), with what it did.
    std::function<void(qint64 line, const QString& code, TCsvAction action)> Done;
    // Each row that was to be written and was not, with why.
    std::function<void(qint64 line, const QString& code, const QString& reason)> NotWritten;
    // Asked between rows; true stops before the next one.
    std::function<bool()> Stop;
    // Run once every row was checked and something is to be done, before the store is read:
    // makes the store when there is none yet (the command-line tool's first use of a folder).
    // False with the reason in why stops the import; nothing was written.
    std::function<bool(QString* why)> PrepareStore;
};

struct TCsvImportReport {
    QChar Separator;
    bool ReadAsWindows1252 = false; // not UTF-8: read as Windows-1252 (what spreadsheets save as "CSV")
    qint64 Rows = 0;                // data rows (blank lines not counted)
    qint64 BadRows = 0;
    bool WroteNothing = false;      // bad rows without SkipBad: nothing was written
    qint64 Created = 0, Updated = 0, Unchanged = 0, NotWritten = 0;
    bool Stopped = false;
    // The file could no longer be read while the rows were written: the rest was not.
    QString ReadFailure;
    // Every good row was written (or, dry, can be) and none was skipped or stopped.
    bool Whole() const {
        return BadRows == 0 && NotWritten == 0 && !Stopped && !WroteNothing && ReadFailure.isEmpty();
    }
};

// Reads the file and imports it. Fails (nothing written) when the file cannot be read, its
// header row is not one of a customer list, or the store cannot be read at the start. Works on
// images of its own: the state's CurrentImage is as it was afterwards.
TStoreAnswer<TCsvImportReport> ImportCustomerCsv(TModuloDati& dm, const QString& file, const TCsvImport& how);

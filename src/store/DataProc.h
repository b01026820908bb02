#pragma once
// Customer persistence: an image stored in the customer tables under its code, loaded back,
// deleted; new customer codes; the customer list. Each routine answers a typed result with the
// reason of a failure: a save its TSaveResult, the others a TStoreAnswer (TStoreStatus when
// there is no value to give). The caller keeps the version it loaded or saved a customer at
// (the console's document does) and hands it to the next save.
//
// Where each concern lives: binding and connections here (DataProc.cpp), the save and the
// delete in CustomerSave.cpp, the load and the versions seen in CustomerLoad.cpp, new codes in
// CustomerCodes.cpp, the list in CustomerListRead.cpp.
//
// A save and a delete are all-or-nothing: one connection whose main database is Accounts.db
// with Miscellaneous.db, Agenda.db and Logger.db attached (or the one server database), one
// transaction, so that a failure or a crash half-way leaves the stored customer as it was in
// every table. Each save and delete is logged with the workstation and user.

#include "ConfigImage.h"
#include "ModuloDati.h"
#include "SaveResult.h"
#include "StoreAnswer.h"

#include <QString>
#include <QStringList>
#include <vector>

// Where the table files stand in a program directory: Data/Accounts.db, the others in
// Data/Talvo/. The log's file also holds the customers' history.
inline constexpr char kDataSubdir[] = "Talvo";
inline constexpr char kLoggerFile[] = "Logger.db";
// The aliases of the attached files on the connection over the customer tables.
inline constexpr char kMiscAlias[] = "misc";
inline constexpr char kAgendaAlias[] = "agenda";
inline constexpr char kLogAlias[] = "logger";

// Closes the tables and points them at the store the state's [Database] settings name: the data
// directory of the program directory (Data/, Data/Talvo/) or the server database.
void BindCustomerTables(TModuloDati& dm);
void BindCustomerTables(TModuloDati& dm, const TStoreLocation& where);
// The store the state's settings name.
TStoreLocation StoreLocationOf(const TAppState& state);

// The transaction connection over the four customer tables (opened, no transaction yet).
std::unique_ptr<TDbConnection> OpenCustomerTables(TModuloDati& dm);
// On such a connection: one read transaction over every customer table, so that a save that
// commits meanwhile is seen whole or not at all.
void BeginCustomerSnapshot(TDbConnection& c, const QString& context);
// A connection over the accounts table alone (the code search and the list read no other).
std::unique_ptr<TDbConnection> OpenAccountsTable(TModuloDati& dm);

// Stores image under code. When a customer of that code but another name is stored, asks
// replace first (text 167 "<name>" - [code] text 168); when seen holds the version the caller
// loaded or saved the customer at and another save came in since, asks too (text 450, naming
// who and when). No stores nothing and answers Declined with the question. Only a save or
// delete by another user or workstation asks: a save by this user here is the caller's own. A
// customer deleted by another since it was seen asks too (text 840). A new customer's copy
// (SeenNothingStored) asks about any customer stored under its code since, also one of the same
// name and one of this user's (text 603, or 604 when its saves are not known). No replace answers Yes. An
// account text holding the character 0 is refused. Saved answers the version stored, which the
// caller keeps as the one seen; Failed: nothing stored; MaybeSaved: the connection went after
// the commit was sent (the caller no longer knows which version is stored). Sends one progress
// step after each of the three parts.
TSaveResult SaveCustomer(TModuloDati& dm, const TConfigImage& image, const QString& code, const TSeenVersion& seen,
                         const TOverwriteQuestion& replace);

// Fills image from the stored customer: account fields, phonebook entries, sections, all read
// from one state of the store. Parts without stored rows leave the image as it was; a failure
// leaves it whole as it was. Answers the version the customer was stored at, taken in the same
// read (Known false when it was never saved). One progress step after each part.
TStoreAnswer<TStoredVersion> LoadCustomer(TModuloDati& dm, TConfigImage& image, const QString& code);
TStoreStatus LoadAccount(TModuloDati& dm, TConfigImage& image, const QString& code);
TStoreStatus LoadPhonebook(TModuloDati& dm, TConfigImage& image, const QString& code);
TStoreStatus LoadSections(TModuloDati& dm, TConfigImage& image, const QString& code);

// The command-line tool keeps no memory between runs: the log does. RecordLoad logs a load of
// code with the version it was loaded at (after the tool wrote what it loaded); LastLoadOf
// answers the version this workstation and user saw at their last logged load of code (none
// when they logged none), the one its next save hands over as seen.
TStoreStatus RecordLoad(TModuloDati& dm, const QString& code, const TStoredVersion& loaded);
TStoreAnswer<TSeenVersion> LastLoadOf(TModuloDati& dm, const QString& code);
// The last save of code (Known false when it was never saved).
TStoreAnswer<TStoredVersion> LastSaveOf(TModuloDati& dm, const QString& code);

// Removes the customer from the three tables, whatever its Centrale bits; nothing is removed
// when it fails.
TStoreStatus DeleteCustomer(TModuloDati& dm, const QString& code);

// The lowest code (10 upper-case hexadecimal digits) that is neither stored nor held by an open
// customer tab. openCodes are the codes the open tabs hold; a code
// that is not a hexadecimal number counts as 0. A failure answers no code, only the reason
// (the caller shows it).
TStoreAnswer<QString> NewCustomerCode(TModuloDati& dm, const QStringList& openCodes);

// Whether an account row with exactly this code is stored.
TStoreAnswer<bool> CustomerStored(TModuloDati& dm, const QString& code);

// One stored customer as the customer list shows it; texts cut to their capacities.
struct TAccountRecord {
    QString Codice;
    qint32 Centrale = 0;
    QString Nome, Indirizzo, Comune, Telefono, DescrImpianto;
    double LastChange = 0;
    QString Note;
};

// The stored customers of this console (bit 1 of Centrale set) in ascending code order.
TStoreAnswer<std::vector<TAccountRecord>> ReadCustomerList(TModuloDati& dm);

// Bit 1 of Centrale marks the customers saved by this console.
inline constexpr int kCentraleConsoleBit = 1;

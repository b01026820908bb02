#pragma once
// Customer persistence: the active image (CurrentImage) stored in the customer tables under its
// code, loaded back, deleted; new customer codes; the customer list. A save answers a
// TSaveResult and a new code a TStoreAnswer, each with the reason of a failure; the loads and
// the delete leave their failure's description in ErrorText (each appended after "\r\n") and
// answer false.
//
// Where each concern lives: binding and connections here (DataProc.cpp), the save and the
// delete in CustomerSave.cpp, the load and the versions seen in CustomerLoad.cpp, new codes in
// CustomerCodes.cpp, the list in CustomerListRead.cpp.
//
// A save and a delete are all-or-nothing: one connection whose main database is Accounts.db
// with Miscellaneous.db, Agenda.db and Logger.db attached (or the one server database), one
// transaction, so that a failure or a crash half-way leaves the stored customer as it was in
// every table. Each save and delete is logged with the workstation and user.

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
// A connection over the accounts table alone (the code search and the list read no other).
std::unique_ptr<TDbConnection> OpenAccountsTable(TModuloDati& dm);

// Stores CurrentImage under code. When a customer of that code but another name is stored,
// asks replace first (text 167 "<name>" - [code] text 168); when this process loaded or saved
// the customer and another save came in since, asks too (text 450, naming who and when). No
// stores nothing and answers Declined with the question. Only a save or delete by another user
// or workstation asks: a save by this user here makes its version the one seen. A customer
// deleted by another since it was loaded asks too (text 840). No replace answers Yes. An
// account text holding the character 0 is refused. Failed: nothing stored; MaybeSaved: the
// connection went after the commit was sent. Sends one progress step after each of the three
// parts.
TSaveResult SaveCustomer(TModuloDati& dm, const QString& code, const TOverwriteQuestion& replace);

// Fills CurrentImage from the stored customer: account fields, phonebook entries, sections.
// Parts without stored rows leave the image as it was. One progress step after each part.
bool LoadCustomer(TModuloDati& dm, const QString& code);
bool LoadAccount(TModuloDati& dm, const QString& code);
bool LoadPhonebook(TModuloDati& dm, const QString& code);
bool LoadSections(TModuloDati& dm, const QString& code);

// Remembers the customer's stored version as loaded now; with recordLoad (the command-line
// tool, which keeps no memory between runs) also logs the load with the version it saw.
bool RememberStoredVersion(TModuloDati& dm, const QString& code, bool recordLoad);
// Logs a load of code with the version taken when it was loaded (the command-line tool, after
// it wrote what it loaded).
bool RecordLoad(TModuloDati& dm, const QString& code);
// Takes the version this workstation and user saw at their last logged load of code.
bool RememberLastLoad(TModuloDati& dm, const QString& code);
// The last save of code; none on a failure (error receives its message).
std::optional<TStoredVersion> LastSaveOf(TModuloDati& dm, const QString& code, QString* error);

// Removes the customer from the three tables, whatever its Centrale bits. False (and nothing
// removed) when it failed.
bool DeleteCustomer(TModuloDati& dm, const QString& code);

// The lowest code (10 upper-case hexadecimal digits) that is neither stored nor held by an open
// customer tab. openCodes are the codes the open tabs hold; a code
// that is not a hexadecimal number counts as 0. A failure answers no code, only the reason
// (the caller shows it).
TStoreAnswer<QString> NewCustomerCode(TModuloDati& dm, const QStringList& openCodes);

// True when an account row with exactly this code is stored; a failure throws TDbError.
bool CustomerStored(TModuloDati& dm, const QString& code);

// One stored customer as the customer list shows it; texts cut to their capacities.
struct TAccountRecord {
    QString Codice;
    qint32 Centrale = 0;
    QString Nome, Indirizzo, Comune, Telefono, DescrImpianto;
    double LastChange = 0;
    QString Note;
};

// The stored customers of this console (bit 1 of Centrale set) in ascending code order. On a
// failure error receives its message and the list holds what was read before it.
std::vector<TAccountRecord> ReadCustomerList(TModuloDati& dm, QString* error);

// Bit 1 of Centrale marks the customers saved by this console.
inline constexpr int kCentraleConsoleBit = 1;

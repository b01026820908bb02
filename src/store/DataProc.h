#pragma once
// Customer persistence: the active image (CurrentImage) stored in the customer tables under its
// code, loaded back, deleted; new customer codes. Failures leave their description in
// ErrorText (each appended after "\r\n") and the routine answers false.
//
// A save and a delete are all-or-nothing: one connection whose main database is Accounts.db
// with Miscellaneous.db and Agenda.db attached, one transaction, so that a failure or a crash
// half-way leaves the stored customer as it was in all three tables.

#include "ModuloDati.h"

#include <QString>
#include <QStringList>
#include <vector>

// Closes the tables and points them at the data directory of the state (Data/, Data/Talvo/).
void BindCustomerTables(TModuloDati& dm);

// Stores CurrentImage under code. When a customer of that code but another name is stored,
// asks first (text 167 "<name>" - [code] text 168, Yes/No); No stores nothing and answers
// true. Sends one progress step after each of the three parts.
bool SaveCustomer(TModuloDati& dm, const QString& code);

// Fills CurrentImage from the stored customer: account fields, phonebook entries, sections.
// Parts without stored rows leave the image as it was. One progress step after each part.
bool LoadCustomer(TModuloDati& dm, const QString& code);
bool LoadAccount(TModuloDati& dm, const QString& code);
bool LoadPhonebook(TModuloDati& dm, const QString& code);
bool LoadSections(TModuloDati& dm, const QString& code);

// Removes the customer from the three tables, whatever its Centrale bits. False (and nothing
// removed) when it failed.
bool DeleteCustomer(TModuloDati& dm, const QString& code);

// The lowest code (10 upper-case hexadecimal digits) that is neither stored nor held by an open
// customer tab. openCodes are the codes of the open tabs as CodeFromCaption reads them; a code
// that is not a hexadecimal number counts as 0. A failure is shown with ShowPlainMessage and
// gives "FFFFFFFFFF".
QString NewCustomerCode(TModuloDati& dm, const QStringList& openCodes);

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

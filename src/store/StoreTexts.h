/*
 * Gathers the store's texts in one namespace, grouped by where they arise: saving and deleting
 * customers, damaged table files, building tables, reading statements, copying, the server,
 * addresses and busy stores. Each %1, %2 marks a value the caller supplies, and its number tells
 * which value, not where it stands. Texts opening in lower case read as a reason within another
 * sentence, as after NotSaved's colon, while those opening with a capital stand alone.
 */
#pragma once
// Words by catalogue number with the English wording beside it, chiefly the store's own words
// for what went wrong: the English stands in the logs and wherever no catalogue is at hand, the
// catalogue's text is what the user reads. The database's and the server's own words (the
// technical reason) are passed on as they come.

#include "CatalogueWords.h"

namespace StoreText {
// Takes no value and names no failure: it tells that searches still work but read every customer,
// so it warns about speed rather than giving a reason something was not done.
inline constexpr TStoreText NoTrigramSearch{602, "The server lacks the extension pg_trgm (Debian package "
                                                 "postgresql-contrib): customer searches read every customer and slow "
                                                 "down as the customers grow."};
// %1 is set in parentheses after the words, as the second value of TableFileBusy and TablesBusy
// below is.
inline constexpr TStoreText InUse{740, "in use by another program (%1)"};
inline constexpr TStoreText UnknownError{741, "unknown database error"};
inline constexpr TStoreText FileNotFound{742, "Table file not found: %1"};
inline constexpr TStoreText FolderNotFound{743, "Directory not found: %1"};
inline constexpr TStoreText FolderNotFile{744, "%1 is a directory, not a table file"};
inline constexpr TStoreText SqliteDriverMissing{745, "The SQLite driver of Qt SQL is not available (package libqt6sql6-sqlite)"};
// The three ServerSilent texts share %1, the seconds waited, and differ only in what they say of
// the change: nothing, that whether it was stored is not known, or that none of it was stored.
inline constexpr TStoreText ServerSilent{746, "the database server did not answer within %1 s; the connection was abandoned"};
inline constexpr TStoreText ServerSilentCommit{747, "the database server did not answer within %1 s; the connection was "
                                                    "abandoned while it was confirming the change, so whether the change "
                                                    "was stored is not known"};
inline constexpr TStoreText ServerSilentNothing{748, "the database server did not answer within %1 s; the connection was "
                                                     "abandoned and nothing of the change was stored"};
// The ServerLost texts follow the same three cases as the ServerSilent ones, with %1 set in
// parentheses after "lost" instead of a count of seconds.
inline constexpr TStoreText ServerLost{749, "the connection to the database server was lost (%1)"};
inline constexpr TStoreText ServerLostCommit{750, "the connection to the database server was lost (%1) while the server "
                                                  "was confirming the change, so whether the change was stored is not "
                                                  "known"};
inline constexpr TStoreText ServerLostNothing{751, "the connection to the database server was lost (%1); nothing of the "
                                                   "change was stored"};
inline constexpr TStoreText ServerZeroCharacter{752, "a text holding the character 0 cannot be stored on the database server"};
// %1 is the customer and %2 a reason written after the colon, so a lower-case reason reads on as
// one sentence.
inline constexpr TStoreText NotSaved{754, "Customer %1 not saved: %2"};
// Same two values as NotSaved; the wording leaves open whether the save happened, as the Commit
// variants of the server texts do.
inline constexpr TStoreText MaybeNotSaved{755, "Customer %1 may not have been saved: %2"};
inline constexpr TStoreText KeptChanging{756, "the stored customer kept changing while saving; try again"};
inline constexpr TStoreText NotDeleted{757, "Customer %1 not deleted: %2"};
inline constexpr TStoreText ZeroCharacter{758, "the customer's field \"%1\" holds the character 0, which it cannot hold"};
inline constexpr TStoreText CustomerTables{759, "customer tables"};
inline constexpr TStoreText CannotMakeFolder{760, "Cannot create the folder %1"};
inline constexpr TStoreText NotBuilt{761, "The customer database in %1 could not be built: %2"};
// All five Damage texts take three values: %1 is the file at fault, %3 the one to delete, and %2
// what is wrong or missing; here %2 is the table that would start empty.
inline constexpr TStoreText DamageMissingFile{762, "the table file %1 is missing. Nothing was written to it. Put it back "
                                                   "from a backup; or, to start table %2 empty, delete %3 and start again."};
inline constexpr TStoreText DamageUnreadable{763, "%1 cannot be read as a customer table (%2). Nothing was written to it. "
                                                  "Replace it with the file from a backup; or move it out of the folder "
                                                  "and delete %3, and the next start builds that table empty."};
inline constexpr TStoreText DamageMissingTable{764, "%1 does not hold the table %2. Nothing was written to it. Replace it "
                                                    "with the file from a backup; or move it out of the folder and delete "
                                                    "%3, and the next start builds that table empty."};
// Unlike the three before, the last two Damage texts say the customers are kept: %2 names only a
// missing column or index, which the next start adds.
inline constexpr TStoreText DamageMissingColumn{765, "%1 lacks the column %2. Nothing was written to it. Delete %3 and "
                                                     "start again: the next start adds what is missing and keeps the "
                                                     "customers."};
inline constexpr TStoreText DamageMissingIndex{766, "%1 lacks the index %2. Nothing was written to it. Delete %3 and start "
                                                    "again: the next start adds what is missing and keeps the customers."};
// Building and checking the tables.
inline constexpr TStoreText CannotReadAsTable{960, "%1 cannot be read as table %2 (%3); the file is left as it is"};
// Pairs with CannotReadAsTable: there the file fails to be read as the table, here it reads but
// holds no table %2; in both the file is left untouched.
inline constexpr TStoreText OtherDataNoTable{961, "%1 holds other data but no table %2; the file is left as it is"};
inline constexpr TStoreText NoFieldRows{962, "%1: no field rows for table %2 in TalvoStruct2"};
inline constexpr TStoreText TableNotInFile{963, "table %1 not found in the file"};
// CopyCustomers raises this with the table and its key column when the source's rows lack the key,
// for example templates without Nome.
inline constexpr TStoreText TableLacksColumn{964, "table %1 lacks column %2"};
inline constexpr TStoreText TableLacksIndex{965, "table %1 lacks index %2"};
inline constexpr TStoreText DescribesNoTable{966, "%1 describes no table"};
inline constexpr TStoreText CannotWrite{967, "Cannot write %1"};
inline constexpr TStoreText TableNotInDatabase{979, "table %1 not found in the database"};
// A statement the engine cannot read: where, and what it expected there.
inline constexpr TStoreText InvalidNear{968, "Invalid statement: %2 (near %1)"};
// InvalidNear above puts its values in reverse: with %1 "FROM" and %2 "table name expected" it
// reads "Invalid statement: table name expected (near FROM)"; here the one value says what was
// expected when the statement ran out.
inline constexpr TStoreText InvalidAtEnd{969, "Invalid statement: %1 (at the end of the statement)"};
inline constexpr TStoreText UnterminatedQuote{970, "Invalid statement: unterminated quoted text"};
inline constexpr TStoreText UnsupportedStatement{971, "unsupported statement"};
inline constexpr TStoreText Expected{972, "%1 expected"};
inline constexpr TStoreText ColumnNameExpected{973, "column name expected"};
inline constexpr TStoreText IndexNameExpected{974, "index name expected"};
inline constexpr TStoreText TableNameExpected{975, "table name expected"};
inline constexpr TStoreText EmptyName{976, "empty name"};
inline constexpr TStoreText ColumnTypeExpected{977, "type of column %1 expected"};
inline constexpr TStoreText UnknownColumnType{978, "Invalid statement: unknown column type \"%1\""};
// %1 is the table; 910 lies with the copy texts' numbers 908 to 911, not with the statement texts
// it follows.
inline constexpr TStoreText NoColumnsListed{910, "the schema lists no columns for table %1"};
// Copying customers and reading their history.
inline constexpr TStoreText CopyZeroCharacter{908, "customer %1: the %2 of table %3 holds the character 0, which the "
                                                   "database server cannot store; correct it in the source store "
                                                   "first"};
// CopyCustomers raises this with the source column the target lacks, matched without regard to
// case; the table is passed beside it rather than in the text.
inline constexpr TStoreText TargetLacksColumn{909, "the target has no column %1"};
// Four values: the version, the customer, the bytes found and the bytes expected, in that order.
inline constexpr TStoreText VersionSize{911, "version %1 of customer %2 holds %3 bytes instead of %4"};
// The server.
inline constexpr TStoreText ConnectionFailed{980, "the connection failed"};
inline constexpr TStoreText PostgresDriverMissing{981, "The PostgreSQL driver of Qt SQL is not available (package "
                                                       "libqt6sql6-psql)"};
// %1 is the user and %2 the tables; RightsNoCreate below puts the tables first, then the user,
// then the schema.
inline constexpr TStoreText RightsRefused{982, "user %1 may not read and write the table(s) %2"};
inline constexpr TStoreText RightsNoCreate{983, "the table(s) %1 are missing and user %2 may not create tables in "
                                               "schema %3"};
inline constexpr TStoreText DefaultUser{984, "(default)"};
// A server database that lacks the customer tables, for a user who may not create them.
inline constexpr TStoreText NoTablesYet{561, "The database %1 has no customer tables yet, and user %2 may not create "
                                             "them. The first connection of a user who may create tables in it (its "
                                             "owner, %3) creates them, from the console or with \"talvo2 customer "
                                             "save\"; that user then gives the others their rights on them."};
// Adds the missing tables as %2 to NoTablesYet's values, so the user moves to %3 and the owner to
// %4.
inline constexpr TStoreText TablesMissing{562, "The database %1 lacks the customer table(s) %2, and user %3 may not "
                                               "create them. The first connection of a user who may create tables in "
                                               "it (its owner, %4) creates them, from the console or with \"talvo2 "
                                               "customer save\"; that user then gives the others their rights on "
                                               "them."};
inline constexpr TStoreText EveryCodeTaken{560, "every customer code is taken"};
// A store's address.
inline constexpr TStoreText EmptyLocation{985, "empty database location"};
inline constexpr TStoreText UnknownLocationKind{986, "unknown kind of database location: %1 (postgresql://... or a "
                                                    "directory)"};
inline constexpr TStoreText InvalidAddress{987, "invalid database address %1: %2"};
// Takes no value, so the text never repeats the address that held the password.
inline constexpr TStoreText PasswordInAddress{988, "a password does not belong in the database address; use "
                                                  "~/.pgpass, PGPASSWORD or a service file"};
inline constexpr TStoreText InvalidPort{989, "invalid port in %1"};
inline constexpr TStoreText InvalidDatabaseName{990, "invalid database name in %1"};
inline constexpr TStoreText UnknownSslMode{991, "unknown sslmode %1 in %2 (disable, allow, prefer, require, verify-ca "
                                               "or verify-full)"};
// The range the text states, 1 to 86400 seconds, runs from one second to one day; %1 is the value
// given.
inline constexpr TStoreText InvalidTimeout{992, "invalid timeout %1 in %2 (seconds, 1 to 86400)"};
inline constexpr TStoreText UnknownOption{993, "unknown option %1 in %2"};
inline constexpr TStoreText DatabaseNameMissing{994, "the database name is missing in %1"};
// A store that is only busy: another program held a lock for longer than the wait.
inline constexpr TStoreText TableFileBusy{580, "%1 is in use by another program (%2), so it could not be checked. "
                                               "Nothing is wrong with it: try again in a moment."};
// %1 is the seconds waited and %2 the reason in parentheses; unlike TableFileBusy it names no
// file, speaking of all the customer tables.
inline constexpr TStoreText TablesBusy{581, "the customer tables stayed in use by another program for %1 s (%2). "
                                            "Nothing was changed: try again in a moment."};
} // namespace StoreText


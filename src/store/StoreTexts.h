#pragma once
// Words by catalogue number with the English wording beside it, chiefly the store's own words
// for what went wrong: the English stands in the logs and wherever no catalogue is at hand, the
// catalogue's text is what the user reads. The database's and the server's own words (the
// technical reason) are passed on as they come.

#include "Catalogue.h"

#include <QString>
#include <QStringList>

struct TStoreText {
    int Number;
    const char* English;
};

namespace StoreText {
inline constexpr TStoreText InUse{740, "in use by another program (%1)"};
inline constexpr TStoreText UnknownError{741, "unknown database error"};
inline constexpr TStoreText FileNotFound{742, "Table file not found: %1"};
inline constexpr TStoreText FolderNotFound{743, "Directory not found: %1"};
inline constexpr TStoreText FolderNotFile{744, "%1 is a directory, not a table file"};
inline constexpr TStoreText SqliteDriverMissing{745, "The SQLite driver of Qt SQL is not available (package libqt6sql6-sqlite)"};
inline constexpr TStoreText ServerSilent{746, "the database server did not answer within %1 s; the connection was abandoned"};
inline constexpr TStoreText ServerSilentCommit{747, "the database server did not answer within %1 s; the connection was "
                                                    "abandoned while it was confirming the change, so whether the change "
                                                    "was stored is not known"};
inline constexpr TStoreText ServerSilentNothing{748, "the database server did not answer within %1 s; the connection was "
                                                     "abandoned and nothing of the change was stored"};
inline constexpr TStoreText ServerLost{749, "the connection to the database server was lost (%1)"};
inline constexpr TStoreText ServerLostCommit{750, "the connection to the database server was lost (%1) while the server "
                                                  "was confirming the change, so whether the change was stored is not "
                                                  "known"};
inline constexpr TStoreText ServerLostNothing{751, "the connection to the database server was lost (%1); nothing of the "
                                                   "change was stored"};
inline constexpr TStoreText ServerZeroCharacter{752, "a text holding the character 0 cannot be stored on the database server"};
inline constexpr TStoreText NoCustomerOpen{753, "No customer is open"};
inline constexpr TStoreText NotSaved{754, "Customer %1 not saved: %2"};
inline constexpr TStoreText MaybeNotSaved{755, "Customer %1 may not have been saved: %2"};
inline constexpr TStoreText KeptChanging{756, "the stored customer kept changing while saving; try again"};
inline constexpr TStoreText NotDeleted{757, "Customer %1 not deleted: %2"};
inline constexpr TStoreText ZeroCharacter{758, "the customer's field \"%1\" holds the character 0, which it cannot hold"};
inline constexpr TStoreText CustomerTables{759, "customer tables"};
inline constexpr TStoreText CannotMakeFolder{760, "Cannot create the folder %1"};
inline constexpr TStoreText NotBuilt{761, "The customer database in %1 could not be built: %2"};
inline constexpr TStoreText DamageMissingFile{762, "the table file %1 is missing. Nothing was written to it. Put it back "
                                                   "from a backup; or, to start table %2 empty, delete %3 and start again."};
inline constexpr TStoreText DamageUnreadable{763, "%1 cannot be read as a customer table (%2). Nothing was written to it. "
                                                  "Replace it with the file from a backup; or move it out of the folder "
                                                  "and delete %3, and the next start builds that table empty."};
inline constexpr TStoreText DamageMissingTable{764, "%1 does not hold the table %2. Nothing was written to it. Replace it "
                                                    "with the file from a backup; or move it out of the folder and delete "
                                                    "%3, and the next start builds that table empty."};
inline constexpr TStoreText DamageMissingColumn{765, "%1 lacks the column %2. Nothing was written to it. Delete %3 and "
                                                     "start again: the next start adds what is missing and keeps the "
                                                     "customers."};
inline constexpr TStoreText DamageMissingIndex{766, "%1 lacks the index %2. Nothing was written to it. Delete %3 and start "
                                                    "again: the next start adds what is missing and keeps the customers."};
} // namespace StoreText

// The text in the catalogue's language (the English wording when texts is null or lacks it),
// with its arguments put in at once, so that an argument holding "%1" stays as it is.
inline QString StoreWords(const TCatalogue* texts, TStoreText text, const QStringList& args = {}) {
    QString format = texts ? texts->LangText(text.Number) : QString();
    if (format.isEmpty())
        format = QString::fromUtf8(text.English);
    switch (args.size()) {
    case 0:
        return format;
    case 1:
        return format.arg(args[0]);
    case 2:
        return format.arg(args[0], args[1]);
    default:
        return format.arg(args[0], args[1], args[2]);
    }
}

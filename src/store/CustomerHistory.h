#pragma once
// The history of every customer: each save also keeps what it stored as a new numbered version
// (table History: code, version, UTC time to the millisecond, workstation, user, the stored
// bytes, the fields changed against the version before, and what the save was part of when it
// was more than an ordinary save: a change made across many customers at once). A delete keeps the versions, the
// last one marked deleted, so that a deleted customer can be brought back. Nothing in it is
// ever overwritten; only [Database] KeepVersions=N drops the versions older than the last N.
//
// The table stands in the log's file Data/Talvo/Logger.db, or beside the four customer tables
// in the server database. A store made before it existed gets it at start-up
// (EnsureHistoryTable), its customers untouched.

#include "DataProc.h"
#include "DbEngine.h"
#include "ModuloDati.h"
#include "SchemaTables.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TCatalogue;
struct TConfigImage;

inline constexpr char kHistoryTable[] = "History";
// Where the table stands on a connection over the customer tables: in the log's file.
inline constexpr const char* kHistorySchema = kLogAlias;

// The columns of the History table, as the schema builder takes them.
std::vector<TSchemaFieldRow> HistoryFieldRows();

// Creates the History table when the store lacks it, and adds the column Origine to a table
// made before it existed; the other tables are never touched. The
// versions of a history file an earlier build kept (Data/Talvo/History.db) move into the
// table, and the file goes. Returns true when the table was created. On the table files it
// waits up to lockWaitMs for another program's lock. Throws TDbError.
bool EnsureHistoryTable(const TStoreLocation& where, int lockWaitMs = kTableLockWaitMs);

// True when the connection reaches the History table (an older store may lack it). Throws
// TDbError when that cannot be found out.
bool HistoryPresent(TDbConnection& c);
// True when the History table has the column Origine (a table made before it lacks it until
// the next start). Throws TDbError when that cannot be found out.
bool HistoryHasOrigin(TDbConnection& c);

// What a version keeps of an image: the sections and the account fields as a save stores them.
QByteArray SavedParts(const TConfigImage& image, const QString& code, double lastChange);
// Puts a version's bytes into image as a load would: the sections, then the account texts
// and the last-change date. Everything else of the image stays. False (image untouched) when
// the bytes are not a version's.
bool ApplySavedParts(TConfigImage& image, const QByteArray& data);

// Inside a save's transaction: appends the next version of code with the saved bytes and the
// fields that changed against the version before; keep > 0 drops all but the last keep
// versions of the code. Returns the new version's number.
// before, when given, is the code's last version (number and bytes) as the caller knows it;
// otherwise it is read. origin, when not empty, says what the save was part of (the column
// Origine; a table without it fails the save).
int WriteHistoryVersion(TDbConnection& c, const QString& code, const QByteArray& data, const QDateTime& at,
                        const QString& workstation, const QString& user, int keep,
                        const THistoryTip* before = nullptr, const QString& origin = {});
// Inside a delete's transaction: marks the customer's last version as deleted.
void MarkHistoryDeleted(TDbConnection& c, const QString& code);

struct THistoryVersion {
    int Number = 0;
    QDateTime At; // UTC
    QString Workstation, User;
    bool Deleted = false;     // the customer was deleted while this was its last version
    QStringList Changes;      // the changed fields' keys ("phonebook.2.number"); empty: none
    bool First = false;       // no version before it was kept
    QString Origin;           // what the save was part of; empty for an ordinary save
    QByteArray Data;          // only when asked for
};

// The versions of code, newest first (without their bytes). An older store without the table
// gives none. Failures throw TDbError.
std::vector<THistoryVersion> ReadHistory(TModuloDati& dm, const QString& code);
// One version with its bytes; none when there is no such version. Throws TDbError.
std::optional<THistoryVersion> ReadHistoryVersion(TModuloDati& dm, const QString& code, int number);

// The one-line summary of a version: the changed fields named as the pages name them in the
// language of texts (the keys as they stand when texts is null), at most maxNames of them and
// then how many more; firstText for the first version, sameText when nothing changed, moreText
// holding %1 for the rest. A version saved by a change across many customers says what that
// change did instead.
QString HistorySummary(const THistoryVersion& v, const TCatalogue* texts,
                       const QString& firstText, const QString& sameText, const QString& moreText, int maxNames = 4);

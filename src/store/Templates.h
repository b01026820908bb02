#pragma once
// Templates: a company's standard configurations, kept in the customer store under a name, from
// which new customers start. A template holds the configuration of a customer (phonebook, events
// and actions, outputs, options, message layout and descriptions, the common bytes), the access
// codes only when its maker chose so, and never the account's identity (code, name, address,
// town, telephone, description, note, last change). Who saved it and when are kept as the
// history keeps them.
//
// Table Templates: in the log's file Data/Talvo/Logger.db beside the history, or in the server
// database. A store made before it existed gets it at start-up (EnsureTemplatesTable); a store
// without it still works for everything else, and lists no templates.

#include "DbEngine.h"
#include "ModuloDati.h"
#include "SaveResult.h"
#include "SchemaTables.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

struct TConfigImage;

inline constexpr char kTemplatesTable[] = "Templates";
// A template's name: 1 to 50 characters (leading and trailing blanks dropped), never the
// character 0.
inline constexpr int kTemplateNameCapacity = 50;

struct TTemplateInfo {
    QString Name;
    QString User, Workstation;
    QDateTime At; // UTC
    bool WithAccessCodes = false;
};

// The columns of the Templates table, as the schema builder takes them.
std::vector<TSchemaFieldRow> TemplatesFieldRows();
// Creates the Templates table when the store lacks it; nothing else is touched. Returns true
// when it was created. Throws TDbError.
bool EnsureTemplatesTable(const TStoreLocation& where, int lockWaitMs = kTableLockWaitMs);

// The stored templates, ordered by name (letter case ignored). A store without the table has
// none. Throws TDbError.
std::vector<TTemplateInfo> ListTemplates(TModuloDati& dm);
// A template's bytes (for ApplyTemplate); none when no template has that name. Throws TDbError.
std::optional<QByteArray> ReadTemplate(TModuloDati& dm, const QString& name);

// The bytes of a template made from image: its configuration, the access codes only with
// withAccessCodes (otherwise no digit is kept of them), and a last byte that says which.
QByteArray TemplateBytes(const TConfigImage& image, bool withAccessCodes);
// Copies a template's configuration onto image: phonebook, events and actions, outputs,
// options, message layout and descriptions, access codes only when the template has them;
// the account identity (code, name, address, town, telephone, note...) stays image's own.
// False (image untouched) when the bytes are not a template's.
bool ApplyTemplate(TConfigImage& image, const QByteArray& templ);
// True when the template's bytes carry the access codes.
bool TemplateHasAccessCodes(const QByteArray& templ);

// The name as it is stored (blanks at either end dropped); empty with the reason (in the
// catalogue's words) when it cannot be one.
QString CleanTemplateName(const QString& name, const TCatalogue* texts, QString* problem);

// Stores image's configuration as the template name. When a template of that name is stored,
// replace is asked first (naming who saved it and when): No stores nothing and answers Declined
// with the question; without a question the stored one is replaced. Saved carries who and when.
// Failed: nothing stored (a store without the table, a name that cannot be one, the store's
// failure); MaybeSaved: the server's answer to the commit was lost.
TSaveResult SaveTemplate(TModuloDati& dm, const QString& name, const TConfigImage& image,
                         bool withAccessCodes, const TOverwriteQuestion& replace);
// Removes the template; false when none has that name. Throws TDbError.
bool DeleteTemplate(TModuloDati& dm, const QString& name);

// The question asked before a stored template is replaced, in the language of texts.
QString ReplaceTemplateQuestion(const TTemplateInfo& stored, const TCatalogue* texts);

// The templates table when the store lacks it, at a start. A store where it cannot be made now
// (a user who may not create tables) still works with the customers and lists no templates.
void AddTemplatesTable(const TStoreLocation& where, int lockWaitMs = kTableLockWaitMs);

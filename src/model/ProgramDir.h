#pragma once
// Where a program directory comes from. The programs ship their seed data (Language/ with the
// language files and Defaults.ini, and the schema tables TalvoStruct1.db / TalvoStruct2.db) in
// share/talvo2 beside their bin/ folder, both in the build tree and when installed. A program
// directory is seeded from there before the console starts in it.

#include <QString>

class TCatalogue;

// <folder of the running program>/../share/talvo2 when that holds Language/; else empty.
QString SharedDataDir();

// The user's own program directory: talvo2 in the XDG data home (~/.local/share/talvo2).
QString DefaultProgramDir();

// Creates programDir when missing and seeds it from dataDir: every language's .ln2 files are
// copied over the ones present (they come with the program), Defaults.ini only when the
// directory has none (it holds the user's settings), the schema tables over the ones present.
// Data/ is never touched. False with the reason in error when the directory or a file cannot
// be made, in the catalogue's language when texts is given.
bool SeedProgramDir(const QString& programDir, const QString& dataDir, QString* error = nullptr,
                    const TCatalogue* texts = nullptr);

#pragma once
// File names of the database compared without regard to letter case: "Data" and "DATA",
// "Accounts.db" and "ACCOUNTS.DB" name the same file, so tables copied from another system
// still open. New files and directories get the spelling the caller gives.

#include <QString>

// The existing file or directory that path names, each component matched case-insensitively
// when no exact match exists; empty when there is none.
QString ResolveExisting(const QString& path);

// path with its existing leading components replaced by their spelling on disk; the
// components that do not exist yet keep the spelling given.
QString ResolveForCreate(const QString& path);

// Joins a directory and a name with exactly one separator ("dir/" + "x" and "dir" + "x" both
// give "dir/x"); backslashes are taken as separators.
QString JoinPath(const QString& dir, const QString& name);

// Creates the directory and any missing parents (existing components matched
// case-insensitively). Returns the directory's path on disk, empty on failure.
QString MakePath(const QString& dir);

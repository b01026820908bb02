#pragma once
// File names are compared without regard to letter case, so that a program directory copied
// from another system ("DATA", "language", "defaults.INI") still opens. Paths are built with
// one canonical spelling; this finds the spelling that actually exists on disk.

#include <QString>

// The path of an existing file or directory whose components equal those of path apart from
// letter case. Components that exist exactly as written are taken as they are; a component
// that matches no entry, and everything after it, keep the spelling given, so the result of a
// missing file is the canonical path to create it at.
QString ResolvePathCase(const QString& path);

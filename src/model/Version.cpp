/*
 * Returns the version text that the build passes in as TALVO_VERSION; without it the file does not
 * compile.
 */
#include "Version.h"

#ifndef TALVO_VERSION
#error "the build sets TALVO_VERSION"
#endif

QString ConsoleVersion() { return QStringLiteral(TALVO_VERSION); }

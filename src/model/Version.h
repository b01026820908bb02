#pragma once
// The console's version, one for the programs, Help -> About, the sheet and the package. The
// build sets it from one place (see the top-level CMakeLists.txt).

#include <QString>

// "1.0.0", or for a development build the version with the commit ("1.0.0+git.1a2b3c4").
QString ConsoleVersion();

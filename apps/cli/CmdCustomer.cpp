#include "Cli.h"

// Not yet available in this build.
int CmdCustomer(TCliContext&, const QStringList&) { PrintErr("talvo2: not available yet"); return 1; }

#include "Cli.h"

// Not yet available in this build.
int CmdGet(TCliContext&, const QStringList&) { PrintErr("talvo2: not available yet"); return 1; }
int CmdSend(TCliContext&, const QStringList&) { PrintErr("talvo2: not available yet"); return 1; }
int CmdMessage(TCliContext&, const QStringList&) { PrintErr("talvo2: not available yet"); return 1; }
int CmdPorts(TCliContext&, const QStringList&) { PrintErr("talvo2: not available yet"); return 1; }

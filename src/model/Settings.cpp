#include "Settings.h"
// Placeholder until the settings file is implemented.
QString DefaultsPath(const QString& languageDir) { return languageDir + "/Defaults.ini"; }
void ReadDefaults(const QString&, TSettings& s) { s.ComPort = 1; s.Attempts = 3; s.CurrentLanguage = "English"; }
bool WriteDefaults(const QString&, const TSettings&, int, QString*) { return false; }
QString ReadPortOverride(const QString&, int) { return {}; }

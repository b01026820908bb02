#pragma once
// What the settings file's writers report, as the user reads it.

#include "CatalogueWords.h"

namespace SettingsText {
inline constexpr TStoreText Unwritable{904, "Unable to write to %1"};
} // namespace SettingsText

// "Unable to write to <Defaults.ini of languageDir>" in the catalogue's language (English when
// texts is null): the one failure WriteDefaults, WriteDatabaseSettings and WritePortOverride
// report.
QString SettingsUnwritable(const QString& languageDir, const TCatalogue* texts = nullptr);

#include "Catalogue.h"
// Placeholder until the catalogue is implemented.
void TCatalogue::LoadLanguage(const QString&, const QString&, TUiHost*) {}
QString TCatalogue::LangText(int) const { return {}; }
int IndexOfFirstContaining(const QStringList& list, const QString& text) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].contains(text, Qt::CaseSensitive))
            return i;
    return -1;
}

#pragma once
// Words by catalogue number with the English wording beside it: the English stands in the logs
// and wherever no catalogue is at hand, the catalogue's text is what the user reads. The store,
// the settings file and the program folder say what went wrong this way.

#include "Catalogue.h"

#include <QString>
#include <QStringList>

struct TStoreText {
    int Number;
    const char* English;
};

// The text in the catalogue's language (the English wording when texts is null or lacks it),
// with its arguments put in at once, so that an argument holding "%1" stays as it is.
inline QString StoreWords(const TCatalogue* texts, TStoreText text, const QStringList& args = {}) {
    QString format = texts ? texts->LangText(text.Number) : QString();
    if (format.isEmpty())
        format = QString::fromUtf8(text.English);
    switch (args.size()) {
    case 0:
        return format;
    case 1:
        return format.arg(args[0]);
    case 2:
        return format.arg(args[0], args[1]);
    case 3:
        return format.arg(args[0], args[1], args[2]);
    default:
        return format.arg(args[0], args[1], args[2], args[3]);
    }
}

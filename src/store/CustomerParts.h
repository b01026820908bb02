#pragma once
// What the save, the load and the delete of a customer share: the sections of Miscellaneous, the
// progress step, the reason of a failure in the user's words. Inside the store only.

#include "DataProc.h"

#include "AppState.h"
#include "StoreTexts.h"
#include "UiHost.h"

#include <algorithm>
#include <initializer_list>

namespace CustomerParts {
inline constexpr const char* kMisc = kMiscAlias;
inline constexpr const char* kAgenda = kAgendaAlias;
inline constexpr const char* kLog = kLogAlias;

inline void Step(TModuloDati& dm) {
    if (dm.State.Ui)
        dm.State.Ui->Progress(Progress::Step, 1);
}

// The sections of Miscellaneous: column, image offset, length, fill byte of a short value.
struct SectionColumn {
    const char* column;
    int offset, size;
    char fill;
};
inline constexpr SectionColumn kSections[] = {
    {"DataCodici", Image::CodiciOffset, Image::CodiciSize, char(0xFF)},
    {"DataUscite", Image::UsciteOffset, Image::UsciteSize, 0},
    {"DataEventi", Image::EventiOffset, Image::EventiSize, 0},
    {"DataOpzioni", Image::OpzioniOffset, Image::OpzioniSize, 0},
    {"DataComuni", Image::ComuniOffset, Image::ComuniSize, 0},
};

// Closes the module's tables before the connection they were opened on goes.
struct CloseOnExit {
    std::initializer_list<TDbTable*> tables;
    ~CloseOnExit() {
        for (TDbTable* t : tables)
            t->Close();
    }
};

inline void DeleteCustomerRows(TDbConnection& c, const QString& schema, const QString& table, const QString& code) {
    c.Exec("DELETE FROM " + c.Qualify(schema, table) + " WHERE Codice = ?", {code}, table);
}

// Why an operation failed, for the user: a lock held past the wait is said to be one (the tables
// are busy, not broken), with the engine's words.
inline QString ReasonOf(const TModuloDati& dm, const TDbError& e) {
    const QString words = e.Text(&dm.State.Catalogue);
    if (!e.InUse())
        return words;
    return StoreWords(&dm.State.Catalogue, StoreText::TablesBusy,
                      {QString::number((std::max(0, dm.BusyTimeoutMs) + 999) / 1000), words});
}

} // namespace CustomerParts

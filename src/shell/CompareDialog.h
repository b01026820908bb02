#pragma once
// Compare with device: the device's phonebook, outputs, events and options are read into a
// scratch image (never into CurrentImage) and every field that differs from the active
// customer is listed by name, with both values side by side.

#include "AppState.h"
#include "ImageFields.h"

#include <QDialog>

class QLabel;
class QTableWidget;

// A field's internal key ("phonebook.2.number", "options.call_attempts") as the pages name it,
// in the chosen language ("Phonebook 2, Number", "Options, Call attempts"); a key the pages do
// not show stays as it is.
QString ShownFieldName(const TAppState& state, const QString& key);

// What the comparison names: its title, the results (differ holds %1 for the count) and the
// captions of the two value columns.
struct TCompareTexts {
    QString Title, Same, Differ, Left, Right;
};

class TfrmCompare : public QDialog {
    Q_OBJECT
  public:
    // differences: pairs (field of the customer's image, field of the device's).
    TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                QWidget* parent = nullptr);
    // Two images other than the customer and the device (two versions of a customer).
    TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                const TCompareTexts& texts, QWidget* parent = nullptr);
    QLabel* lblResult;
    QTableWidget* GridDifferences;
};

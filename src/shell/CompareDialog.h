#pragma once
// Compare with device: the device's phonebook, outputs, events and options are read into a
// scratch image (never into CurrentImage) and every field that differs from the active
// customer is listed by name, with both values side by side.

#include "AppState.h"
#include "ImageFields.h"

#include <QDialog>

class QLabel;
class QTableWidget;

class TfrmCompare : public QDialog {
    Q_OBJECT
  public:
    // differences: pairs (field of the customer's image, field of the device's).
    TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                QWidget* parent = nullptr);
    QLabel* lblResult;
    QTableWidget* GridDifferences;
};

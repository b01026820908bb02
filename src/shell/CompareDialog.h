#pragma once
// Compare with device: the device's phonebook, outputs, events and options are read into a
// scratch image (never into CurrentImage) and every field that differs from the active
// customer is listed by name, with both values side by side.

#include "AppState.h"
#include "ImageFields.h"

#include <QDialog>

class QLabel;
class QTableWidget;

// What the comparison names: its title, the results (differ holds %1 for the count) and the
// captions of the two value columns.
struct TCompareTexts {
    QString Title, Same, Differ, Left, Right;
};

class TfrmCompare : public QDialog {
    Q_OBJECT
  public:
    // differences: pairs (field of the customer's image, field of the device's), as the two
    // images give them.
    TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                const TConfigImage& customerImage, const TConfigImage& deviceImage, QWidget* parent = nullptr);
    // Two images other than the customer and the device (two versions of a customer).
    TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                const TConfigImage& leftImage, const TConfigImage& rightImage, const TCompareTexts& texts,
                QWidget* parent = nullptr);
    // Names what could not be read (the result never says "the same" then): "Not compared:
    // the Contact-ID code of ...".
    void SetNotCompared(const QString& text);
    QLabel* lblResult;
    QTableWidget* GridDifferences;

  private:
    const TAppState& state_;
    QString differ_;
};

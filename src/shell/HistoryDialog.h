#pragma once
// File -> Customer history: the versions the saves of a customer kept, newest first, with when,
// who and where and what changed against the version before. Two versions chosen are compared
// field by field as Compare with device shows it; one chosen can be restored into the tab.

#include "AppState.h"
#include "CustomerHistory.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

class TfrmHistory : public QDialog {
    Q_OBJECT
  public:
    // One version with its bytes; none when it is no longer there. May throw TDbError.
    using TReadVersion = std::function<std::optional<THistoryVersion>(int number)>;

    TfrmHistory(const TAppState& state, const QString& code, std::vector<THistoryVersion> versions,
                TReadVersion readVersion, QWidget* parent = nullptr);

    QLabel* lblHint;
    QTableWidget* GridVersions;
    QPushButton *btnCompare, *btnRestore, *btnClose;

    // Shows the comparison modally; tests replace it to read the dialog.
    std::function<int(QDialog&)> ExecDialog;
    // After Restore (the dialog accepted): the chosen version with its bytes.
    std::optional<THistoryVersion> Chosen;

    // The numbers of the versions chosen in the grid, oldest first.
    QList<int> ChosenNumbers() const;
    // Compares the two chosen versions (the older on the left); false when two are not chosen
    // or one could not be read (said).
    bool CompareChosen();
    // Takes the one chosen version for restoring and closes the dialog; false when one is not
    // chosen or it could not be read (said).
    bool RestoreChosen();

  private:
    const TAppState& state_;
    QString code_;
    std::vector<THistoryVersion> versions_;
    TReadVersion read_;
    std::optional<THistoryVersion> readVersion(int number);
    void updateButtons();
};

// The one-line summary of a version in the chosen language, as the history lists it.
QString HistorySummaryText(const TAppState& state, const THistoryVersion& v);

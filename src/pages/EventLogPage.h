#pragma once
// The event log page: downloads the device's event log into the image, lists its records with
// their event texts and details, and exports the list as a text file in one of two layouts.
// Nothing on it changes the device or the other sections of the image.

#include "PageForm.h"

#include <QStringList>
#include <deque>

class QTableWidget;
class QToolButton;
class TPageHeader;

class TfrmLog : public TPageForm {
    Q_OBJECT
  public:
    TfrmLog(const TPageContext& context, QWidget* container);

    void SetTexts() override;
    // Texts and the grid from the image.
    void FormShow();
    // Downloads the log and refills the grid, whatever the outcome.
    void BtnGetClick();
    // Runs the save dialog and writes the grid in the layout of the chosen file type. When the
    // section holds no record (the log was not read yet), asks whether to read it first
    // instead of writing an empty file: Yes reads it and goes on when records came.
    void ToolButton2Click();

    // Rebuilds the grid from the image's log section.
    void FillGrid();
    // Every row of the grid as the export writes it: the header row, the records, the
    // trailing empty row. The screen shows the records only, under a header whose number
    // column is titled "#".
    QList<QStringList> GridRows() const;
    // The name the save dialog suggests: the last export's, else the customer and today.
    QString SuggestedFileName() const;

    // The save dialog's answer in tests: the file name (empty: cancelled) and the chosen file
    // type (1 tab-separated, 2 separated by "|"). While this holds answers, no dialog opens.
    struct TSaveChoice {
        QString File;
        int Filter = 1;
    };
    std::deque<TSaveChoice> NextSaveChoices;
    // The name the last export went to; the next dialog starts from it.
    QString FileName() const { return fileName_; }

  private:
    TPageHeader* pnlHeader_ = nullptr;
    QToolButton* ToolButton2_ = nullptr;
    QTableWidget* GridLog_ = nullptr;
    QString fileName_;

    bool chooseFile(QString& file, int& filter);
};

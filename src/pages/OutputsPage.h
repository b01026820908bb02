#pragma once
// The outputs page: for O1 and O2 the functions that drive the output, its polarity, whether it
// is monostable and its ON time. Every double-click changes CurrentImage at once.

#include "PageForm.h"

class QGroupBox;
class QLabel;
class QSpinBox;
class QTableWidget;
class TPageHeader;

class TfrmUscite : public TPageForm {
    Q_OBJECT
  public:
    TfrmUscite(const TPageContext& context, QWidget* container);
    void SetTexts() override;
    // After an undo or redo the grid shows the image again, the same cell current.
    bool ShowsChangedImage() const override { return true; }
    void ShowImage() override { Repaint(); }

    void BtnGetClick();
    void BtnSetClick();

  private:
    TPageHeader* pnlHeader = nullptr;
    QWidget* body_ = nullptr;
    QGroupBox* sGroupBox1 = nullptr;
    QLabel* sLabel1 = nullptr;
    QTableWidget* GridUscite = nullptr;
    QSpinBox* UDTempi = nullptr;
    bool placing_ = false; // UDTempi is being set from the image

    void Repaint();
    void GridUsciteDblClick(int row, int column);
    void GridUsciteSelectCell(int row, int column);
    void UDTempiClick(int value);
};

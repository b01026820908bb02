#pragma once
// The logo page: a fixed panel with the product's picture, name, version, maker and web link,
// kept centred in the content area. The workspace shows it whenever no other page is chosen.

#include "PageForm.h"

class QFrame;
class QLabel;

class TfrmLogo : public TPageForm {
    Q_OBJECT
  public:
    static constexpr int PanelWidth = 401, PanelHeight = 273;
    TfrmLogo(const TPageContext& context, QWidget* container);
    QFrame* Panel() const { return panel_; }
    // The link caption is text 169.
    void SetTexts() override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QFrame* panel_;
    QLabel* link_;
    void centre();
};

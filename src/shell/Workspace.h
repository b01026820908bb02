#pragma once
// The customer workspace inside the main window's tab area, shared by every customer tab: a
// side bar with one collapsible section titled with the customer's name, and the content area
// that hosts one page at a time. For now it hosts the logo page only; the page tree and the
// editor pages arrive later and fill in ShowPage, ClosePage, Collapse and Expand.

#include <QPointer>
#include <QWidget>

struct TAppState;
class QFrame;
class QLabel;
class QToolButton;

// The logo page: a fixed panel with the product's picture, name, version, maker and web link,
// kept centred in the content area.
class TfrmLogo : public QWidget {
    Q_OBJECT
  public:
    static constexpr int PanelWidth = 401, PanelHeight = 273;
    TfrmLogo(const TAppState& state, QWidget* parent);
    QFrame* Panel() const { return panel_; }
    // Sets the texts from the catalogue (the link caption is text 169).
    void SetTexts(const TAppState& state);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QFrame* panel_;
    QLabel* link_;
    void centre();
};

class TWorkspace : public QWidget {
    Q_OBJECT
  public:
    static constexpr int SideBarWidth = 192;
    TWorkspace(TAppState& state, QWidget* parent = nullptr);

    // Hosts the logo page in the content area (closing whatever page was hosted).
    void ShowLogoPage();
    // Closes the hosted page, which first stores what it still holds into CurrentImage.
    void ClosePage();
    // The page hosted now; null after ClosePage.
    QWidget* CurrentPage() const { return page_; }
    bool LogoShown() const;

    // The side-bar section: its title (the Nome of CurrentImage) and whether it is expanded.
    void SetTitle(const QString& title);
    QString Title() const;
    void Collapse(bool animated);
    void Expand(bool animated);
    bool Expanded() const { return expanded_; }

  private:
    TAppState& state_;
    QToolButton* section_;
    QWidget* content_;
    QPointer<QWidget> page_;
    QString title_;
    bool expanded_ = false;
};

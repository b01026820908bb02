#pragma once
// The customer workspace inside the main window's tab area, shared by every customer tab: a
// side bar with one collapsible section titled with the customer's name, holding the page
// tree and its tool bar (account form, Load all, Send all), and the content area that hosts
// exactly one page at a time (the logo page when no other page is chosen).

#include "PageForm.h"

#include <QPointer>
#include <QWidget>
#include <functional>

struct TAppState;
struct TTransferAccount;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class QAction;
class TfrmCustAccount;

class TWorkspace : public QWidget {
    Q_OBJECT
  public:
    static constexpr int SideBarWidth = 192;
    TWorkspace(TAppState& state, TLink& link, TClock& clock, QWidget* parent = nullptr);

    // Hosts the logo page in the content area (closing whatever page was hosted).
    void ShowLogoPage();
    // Hosts the page of a tree node (the logo page for the root and unknown indexes).
    void ShowPage(int node);
    // Closes the hosted page, which first stores what it still holds into CurrentImage.
    void ClosePage();
    // The page hosted now; null after ClosePage.
    TPageForm* CurrentPage() const { return page_; }
    bool LogoShown() const;

    // The side-bar section: its title (the Nome of CurrentImage) and whether it is expanded.
    // Collapsing discards the page tree; expanding builds a new one with no node selected.
    void SetTitle(const QString& title);
    QString Title() const;
    void Collapse(bool animated);
    void Expand(bool animated);
    bool Expanded() const { return expanded_; }

    // The page tree while the section is expanded (else null), and its selected node (-1 none).
    QTreeWidget* Tree() const { return tree_; }
    int SelectedNode() const;
    // Selects a node as the user's click does (refused while LinkBusy).
    void SelectNode(int node);

    // Tool bar commands. Load all takes the device's configuration into the customer only
    // when all of it arrived; Send all says which sections the device holds when it fails, and
    // offers to read the device back (VerifyDevice) when it succeeded. Each says what went
    // wrong in one message, confirms a success in the status bar, and shows the page that was
    // shown before again, reloaded from the image.
    void CustomerData();
    bool LoadAll();
    bool SendAll();

    // The node of the page shown now (-1 when the tree is collapsed or none is selected), and
    // showing that page again after a command that closed it.
    int ShownNode() const;
    void ReopenPage(int node);

    // Reads the device back and compares it with the customer; true when they are equal. Set
    // by the main window (its Compare with device).
    std::function<bool()> VerifyDevice;
    // Called after Load all (sending false) or Send all (true) ran with the port open, with
    // what moved; the main window records what the device holds.
    std::function<void(bool sending, const TTransferAccount& account)> WholeTransferDone;

    // Called after the account form, whatever its result: the main window rebuilds the active
    // tab's caption and the section title from CurrentImage.
    std::function<void()> CustomerChanged;
    // A code for a new customer (the account form's new-code button).
    std::function<QString()> NewCustomerCode;
    // Shows the account form modally and returns its result; tests replace it.
    std::function<int(TfrmCustAccount&)> RunAccountForm;
    // The undo steps that the pages' changes and the workspace's own commands go to (set by
    // the main window); none: nothing is noted.
    QPointer<TImageSteps> Steps;

  private:
    TAppState& state_;
    TLink& link_;
    TClock& clock_;
    QToolButton* section_;
    QWidget* body_;
    QWidget* toolBar_;
    QAction *tbPanel_, *tbLoadAll_, *tbSendAll_;
    QTreeWidget* tree_ = nullptr;
    QWidget* content_;
    QPointer<TPageForm> page_;
    QString title_;
    bool expanded_ = false;

    TPageContext context() const;
    void host(int node);
    void buildTree();
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void animateBody(bool open, bool animated);
    void setToolTexts();
    void loadAllClicked() { LoadAll(); }
    void sendAllClicked() { SendAll(); }
    // Closes the page and hosts the logo page before a whole-customer transfer; the node shown.
    int closeForTransfer();
};

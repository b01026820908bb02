#pragma once
// The band across the top of every page: the page's name as its title (pnlName) and, on the
// pages that move their section to and from the device, the Get (BtnGet) and Set (BtnSet)
// buttons, each an icon with its text beside it. A page's own tools (the phonebook's selection,
// the event log's export) follow them, made the same way. The tools stand at the right of the
// title while the band is wide enough for both, and in a row below the title when it is not, so
// that no text is ever cut.
// Also the body below it, for pages taller or wider than a small screen.

#include <QFrame>
#include <QMargins>
#include <functional>

class QIcon;
class QLabel;
class QToolButton;
class TCatalogue;

class TPageHeader : public QFrame {
    Q_OBJECT
  public:
    // A band with the title only.
    explicit TPageHeader(QWidget* page);
    // A band with Get, which runs get when clicked, and with Set running set unless set is empty.
    TPageHeader(QWidget* page, const std::function<void()>& get, const std::function<void()>& set = {});

    QLabel* Title() const { return title_; }
    // Null on a page without them.
    QToolButton* Get() const { return get_; }
    QToolButton* Set() const { return set_; }

    // Adds one of the page's own tools after Get and Set.
    QToolButton* AddTool(const char* objectName, const QIcon& icon);

    // The title from catalogue text caption (also its accessible name), and the Get and Set
    // texts 40 and 41, "Read from the communicator" and "Write to the communicator".
    void SetTexts(const TCatalogue& catalogue, int caption);

    // A tool's text beside its icon, which is also its hint and its accessible name.
    void SetToolText(QToolButton* button, const QString& text);

    // True while the tools stand in their own row below the title.
    bool ToolsBelowTitle() const { return belowTitle_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QLabel* title_ = nullptr;
    QWidget* tools_ = nullptr; // the row of tool buttons
    QToolButton* get_ = nullptr;
    QToolButton* set_ = nullptr;
    bool belowTitle_ = false;

    // Puts the tools beside or below the title for the band's width.
    void arrange();
};

// The page's body below the header (pnlBody): the content in a frameless scroll area, so that
// a screen smaller than the page still reaches every control. The page names it after itself.
QWidget* NewPageBody(QWidget* page, QWidget* content);
// Lays a page out as a column: the header band on top, the body (NewPageBody) taking the rest
// of the height. Returns the body.
QWidget* LayOutPage(QWidget* page, QWidget* header, QWidget* content);
// The margins of every page's content inside its body.
inline constexpr QMargins kPageContentMargins{8, 4, 8, 8};

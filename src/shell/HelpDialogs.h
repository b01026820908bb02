#pragma once
// The Help menu's windows: About (version, Qt, licence, where the console keeps its files), the
// user guide shipped with the program in the chosen language, and the list of keyboard keys.

#include <QDialog>
#include <QList>
#include <QStringList>

struct TAppState;
class QTextBrowser;

// The customer store in use, as About names it: the local files with their folder, or the
// database server with its address.
QString StoreInUse(const TAppState& state);

class TfrmAbout : public QDialog {
    Q_OBJECT
  public:
    TfrmAbout(const TAppState& state, QWidget* parent = nullptr);
    // The lines the window shows, in order (version, Qt, licence, program directory, store).
    QStringList Lines() const { return lines_; }

  private:
    QStringList lines_;
};

// The guide's text (HTML) for a language: the guide of that language when the program ships
// one, else the English guide.
QString UserGuideHtml(const QString& language);

class TfrmGuide : public QDialog {
    Q_OBJECT
  public:
    TfrmGuide(const TAppState& state, QWidget* parent = nullptr);
    QTextBrowser* Browser() const { return browser_; }

  private:
    QTextBrowser* browser_ = nullptr;
};

// The keys of the console, each with what it does: pairs of key text and description.
QList<QStringList> KeyboardShortcuts(const TAppState& state);

class TfrmShortcuts : public QDialog {
    Q_OBJECT
  public:
    TfrmShortcuts(const TAppState& state, QWidget* parent = nullptr);
};

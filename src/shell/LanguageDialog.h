#pragma once
// The language dialog: lists the languages found in the language directory and returns the
// one chosen. The caller applies the change.

#include <QDialog>

struct TAppState;
class QLabel;
class QListWidget;
class QPushButton;

class TfrmLanguage : public QDialog {
    Q_OBJECT
  public:
    TfrmLanguage(const TAppState& state, QWidget* parent = nullptr);

    // The names of the subdirectories of languageDir whose names contain no dot, in the order
    // the file system lists them.
    static QStringList Languages(const QString& languageDir);

    // The chosen name after OK; empty otherwise.
    QString ChosenName() const { return chosen_; }
    QListWidget* List() const { return list_; }
    QPushButton* OkButton() const { return ok_; }

  private:
    QListWidget* list_;
    QLabel* label_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QString chosen_;
};

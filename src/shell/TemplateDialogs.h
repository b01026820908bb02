#pragma once
// The two dialogs of the templates: File -> Save as template... asks for a name (the stored
// templates listed, one click takes a name over) and whether the access codes go with it;
// File -> New customer from template... lists the stored templates with who saved each and when
// and gives back the one chosen.

#include "AppState.h"
#include "Templates.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TfrmSalvaModello : public QDialog {
    Q_OBJECT
  public:
    TfrmSalvaModello(const TAppState& state, std::vector<TTemplateInfo> templates, QWidget* parent = nullptr);

    QLabel *lblNome, *lblModelli;
    QLineEdit* EModello;
    QCheckBox* CBCodici;
    QTableWidget* ListModelli;
    QPushButton *BtnOK, *BtnAnnulla;

    // After OK: the name as typed (blanks at either end dropped) and the tick.
    QString ChosenName() const;
    bool WithAccessCodes() const;

  private:
    void updateButtons();
};

class TfrmNuovoDaModello : public QDialog {
    Q_OBJECT
  public:
    TfrmNuovoDaModello(const TAppState& state, std::vector<TTemplateInfo> templates,
                       QWidget* parent = nullptr);

    QLabel* lblModelli;
    QTableWidget* ListModelli;
    QPushButton *BtnOK, *BtnAnnulla;

    // The template of the selected row; empty when none is selected.
    QString ChosenName() const;

  private:
    std::vector<TTemplateInfo> templates_;
    void updateButtons();
};

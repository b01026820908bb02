#include "CompareDialog.h"

#include "Catalogue.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <span>

namespace {
// The caption of a field within its section: the label the page gives its control.
struct TFieldLabel {
    const char* field;
    int text;
};
constexpr TFieldLabel kPhonebook[] = {{"description", 32}, {"number", 29}, {"type", 37}, {"customer_code", 39}};
constexpr TFieldLabel kOutputs[] = {{"function", 45}, {"on_time", 57}};
constexpr TFieldLabel kEvents[] = {{"numbers", 74}, {"contact_id", 75}, {"sia", 76}};
constexpr TFieldLabel kOptions[] = {{"word", 108},           {"call_attempts", 165}, {"message_delay", 107},
                                    {"repetitions", 101},    {"rings", 109},         {"inputs", 164},
                                    {"message_layout", 102}};

int LabelOf(const QString& field, std::span<const TFieldLabel> labels) {
    for (const TFieldLabel& l : labels)
        if (field == QLatin1String(l.field))
            return l.text;
    return 0;
}
} // namespace

QString ShownFieldName(const TAppState& state, const QString& key) {
    const QStringList parts = key.split('.');
    const QString section = parts.value(0);
    auto t = [&](int n) { return state.LangText(n).trimmed(); };
    auto name = [&](int sectionText, const QString& item, int label) {
        QString shown = t(sectionText);
        if (!item.isEmpty())
            shown += ' ' + item;
        return label ? shown + ", " + t(label) : QString();
    };
    QString shown;
    if (section == "phonebook" && parts.size() == 3)
        shown = name(24, parts[1], LabelOf(parts[2], kPhonebook));
    else if (section == "outputs" && parts.size() == 3)
        shown = name(25, parts[1], LabelOf(parts[2], kOutputs));
    else if (section == "events" && parts.size() == 3) {
        bool ok = false;
        const int k = parts[1].toInt(&ok);
        const QString event = ok ? t(57 + k) : parts[1];
        if (parts[2].startsWith("message") && parts[2].size() > 7)
            shown = t(26) + ", " + event + ", " + t(77) + ' ' + parts[2].mid(7);
        else if (const int label = LabelOf(parts[2], kEvents))
            shown = t(26) + ", " + event + ", " + t(label);
    } else if (section == "options" && parts.size() == 2)
        shown = name(27, QString(), LabelOf(parts[1], kOptions));
    else if (section == "options" && parts.size() == 4 && parts[1] == "message")
        shown = t(35) + ' ' + parts[2] + ", " + t(32);
    else if (section == "account" && parts.size() == 2) {
        // The account form's captions, after the form's title ("Customer account, Name").
        const struct {
            const char* field;
            int text;
        } account[] = {{"Codice", 154},    {"Nome", 147},          {"Indirizzo", 148}, {"Comune", 149},
                       {"Telefono", 150},  {"DescrImpianto", 151}, {"Note", 152},      {"LastChange", 153}};
        for (const auto& a : account)
            if (parts[1] == QLatin1String(a.field)) {
                QString label = t(a.text);
                if (label.endsWith(':'))
                    label.chop(1);
                shown = t(145) + ", " + label;
            }
    } else if (section == "codes" && parts.size() == 2)
        shown = name(27, QString(), parts[1] == "installer" ? 162 : parts[1] == "user" ? 163 : 0);
    return shown.isEmpty() ? key : shown;
}

TfrmCompare::TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                         QWidget* parent)
    : TfrmCompare(state, differences,
                  {state.LangText(300), state.LangText(301), state.LangText(302), state.LangText(304),
                   state.LangText(305)},
                  parent) {}

TfrmCompare::TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                         const TCompareTexts& texts, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmCompare");
    setWindowTitle(texts.Title);
    ApplyWindowMenuTexts(this, state.Catalogue);

    lblResult = new QLabel(this);
    lblResult->setObjectName("lblResult");
    lblResult->setWordWrap(true);
    lblResult->setText(differences.isEmpty() ? texts.Same : QString(texts.Differ).arg(differences.size()));
    lblResult->setAccessibleName(lblResult->text());

    GridDifferences = new QTableWidget(int(differences.size()), 3, this);
    GridDifferences->setObjectName("GridDifferences");
    GridDifferences->setAccessibleName(texts.Title);
    GridDifferences->setHorizontalHeaderLabels({state.LangText(303), texts.Left, texts.Right});
    GridDifferences->verticalHeader()->hide();
    GridDifferences->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridDifferences->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridDifferences->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    GridDifferences->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    for (int row = 0; row < differences.size(); ++row) {
        const auto& [customer, device] = differences[row];
        // The meaning, where there is one, explains the raw value.
        auto shown = [](const TImageField& f) { return f.Meaning.isEmpty() ? f.Value : f.Value + " (" + f.Meaning + ")"; };
        // The field as the pages name it; its internal key (as talvo2 verify prints it) in the hint.
        auto* field = new QTableWidgetItem(ShownFieldName(state, customer.Name));
        field->setToolTip(customer.Name);
        GridDifferences->setItem(row, 0, field);
        GridDifferences->setItem(row, 1, new QTableWidgetItem(shown(customer)));
        GridDifferences->setItem(row, 2, new QTableWidgetItem(shown(device)));
    }
    GridDifferences->setVisible(!differences.isEmpty());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(state.LangText(8));
    ok->setAccessibleName(state.LangText(8));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblResult);
    layout->addWidget(GridDifferences, 1);
    layout->addWidget(buttons);
    resize(differences.isEmpty() ? QSize(420, 120) : QSize(720, 420));
}

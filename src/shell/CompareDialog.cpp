#include "CompareDialog.h"

#include "Catalogue.h"
#include "Helpers.h"
#include "MessageLayout.h"

#include <QDate>
#include <algorithm>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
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
constexpr TFieldLabel kOptions[] = {{"word", 108},           {"call_attempts", 165}, {"message_delay", 105},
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

QString ShownFieldValue(const TAppState& state, const TConfigImage& image, const TImageField& field) {
    using namespace Image;
    const QStringList parts = field.Name.split('.');
    auto t = [&](int n) { return state.LangText(n).trimmed(); };
    auto index = [&](int part, int first, int last) {
        bool ok = false;
        const int n = parts.value(part).remove('O').toInt(&ok);
        return ok && n >= first && n <= last ? n : 0;
    };
    auto listOrNone = [&](const QStringList& items) { return items.isEmpty() ? t(34) : items.join(", "); };
    const QString section = parts.value(0), item = parts.value(parts.size() - 1);

    if (section == "phonebook" && parts.size() == 3 && index(1, 1, EntryCount)) {
        const int n = index(1, 1, EntryCount);
        if (item == "type") {
            const uint8_t type = image.EntryType(n);
            if (type == TypeNone)
                return t(34);
            if (type == TypeVoice)
                return t(35);
            if (type >= TypeContactId && type <= TypeSia)
                return t(36) + ", " + ProtocolName(type);
        } else if (item == "number") {
            return field.Value; // digits; an empty number is an empty field, as on the page
        }
    } else if (section == "outputs" && parts.size() == 3 && index(1, 1, 2)) {
        const int o = index(1, 1, 2);
        if (item == "function") {
            const uint8_t function = image.OutputFunction(o);
            QStringList follows;
            for (int bit = OutPstnFault; bit <= OutRemoteOnly; ++bit)
                if (TestBit(function, bit))
                    follows << t(49 + bit);
            return (TestBit(function, OutPolarity) ? t(886) : t(887)) + "; " + t(883) + ": " + listOrNone(follows);
        }
        if (item == "on_time" && image.OutputOnTime(o) <= 240)
            return image.OutputOnTime(o) == 0 ? t(889) : t(890).arg(image.OutputOnTime(o));
    } else if (section == "events" && parts.size() == 3 && index(1, 1, EventRecordCount)) {
        const int k = index(1, 1, EventRecordCount);
        if (item == "numbers") {
            QStringList entries;
            for (int bit = 0; bit < 32; ++bit)
                if (TestBit(image.EventNumbers(k), bit))
                    entries << QString::number(bit + 1);
            return listOrNone(entries);
        }
        if (item.startsWith("message") && k <= EventCount) {
            bool ok = false;
            const int m = item.mid(7).toInt(&ok);
            const uint8_t value = ok ? image.EventMessage(k, m) : 0xFF;
            if (value == 0)
                return t(34);
            if (value <= MessageCount)
                return t(77) + ' ' + QString::number(value);
        }
    } else if (section == "account" && parts.size() == 2) {
        // The account form's texts as they stand; the date of the last change as the form
        // shows it, in the chosen language.
        if (item != "LastChange")
            return field.Value;
        const QDate date = DaysToDate(image.LastChange());
        return date.isValid() ? QLocale().toString(date, QLocale::LongFormat) : field.Value;
    } else if (section == "options" && parts.size() == 2) {
        const uint16_t word = image.OptionsWord();
        if (item == "word") {
            // The options the page shows ticked; the word itself for bits it has no box for.
            const QPair<bool, int> boxes[] = {{!TestBit(word, OptDialToneCheck), 99},
                                              {TestBit(word, OptPulseDialling), 100},
                                              {TestBit(word, OptToneOnPstnFailure), 112},
                                              {TestBit(word, OptVoiceOnLine), 106},
                                              {TestBit(word, OptCallConfirmation), 113},
                                              {TestBit(word, OptAnsweringMachineSkip), 111},
                                              {TestBit(word, OptCallAllVoice), 115},
                                              {TestBit(word, OptCallAllCentre), 114},
                                              {TestBit(word, OptHandsFree), 110}};
            QStringList ticked;
            for (const auto& [on, caption] : boxes)
                if (on)
                    ticked << t(caption);
            return listOrNone(ticked) + " (" + field.Meaning + ")";
        }
        if (item == "message_delay") {
            const uint8_t delay = image.MessageDelay();
            return delay != 0                           ? t(107) + ' ' + QString::number(delay) + ' ' + t(44)
                   : TestBit(word, OptVoiceOnLine) ? t(106)
                                                   : t(98);
        }
        if (item == "inputs") {
            const uint8_t inputs = image.InputsByte();
            QStringList polarity, blocked;
            for (int i = 0; i < 4; ++i) {
                polarity << "L" + QString::number(i + 1) + ' ' + (TestBit(inputs, i) ? t(892) : t(891));
                if (TestBit(inputs, 4 + i))
                    blocked << "L" + QString::number(i + 1);
            }
            return polarity.join(", ") + "; " + t(118) + ": " + listOrNone(blocked);
        }
        if (item == "message_layout" && IsMessageLayout(image.MessageLayout()))
            return t(103) + ' ' + QString::number(image.MessageLayout() + 1);
    }
    // A field the pages do not name: its value as the tool prints it, the meaning explaining
    // a raw value.
    return field.Meaning.isEmpty() ? field.Value : field.Value + " (" + field.Meaning + ")";
}

TfrmCompare::TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                         const TConfigImage& customerImage, const TConfigImage& deviceImage, QWidget* parent)
    : TfrmCompare(state, differences, customerImage, deviceImage,
                  {state.LangText(300), state.LangText(301), state.LangText(302), state.LangText(304),
                   state.LangText(305)},
                  parent) {}

TfrmCompare::TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                         const TConfigImage& customerImage, const TConfigImage& deviceImage,
                         const TCompareTexts& texts, QWidget* parent)
    : QDialog(parent), state_(state) {
    setObjectName("frmCompare");
    setWindowTitle(texts.Title);
    ApplyWindowMenuTexts(this, state.Catalogue);

    lblResult = new QLabel(this);
    lblResult->setObjectName("lblResult");
    lblResult->setWordWrap(true);
    differ_ = differences.isEmpty() ? QString() : QString(texts.Differ).arg(differences.size());
    lblResult->setText(differences.isEmpty() ? texts.Same : differ_);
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
    // A long value (the inputs, the options ticked) wraps in its cell: each row takes the lines
    // its values need at the width the columns have.
    GridDifferences->setWordWrap(true);
    GridDifferences->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < differences.size(); ++row) {
        const auto& [customer, device] = differences[row];
        // The field as the pages name it; its internal key (as talvo2 verify prints it) in the hint.
        auto* field = new QTableWidgetItem(ShownFieldName(state, customer.Name));
        field->setToolTip(customer.Name);
        GridDifferences->setItem(row, 0, field);
        GridDifferences->setItem(row, 1, new QTableWidgetItem(ShownFieldValue(state, customerImage, customer)));
        GridDifferences->setItem(row, 2, new QTableWidgetItem(ShownFieldValue(state, deviceImage, device)));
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

void TfrmCompare::SetNotCompared(const QString& text) {
    if (text.isEmpty())
        return;
    // What was read may still differ; either way the parts not read are named.
    const QString result = differ_.isEmpty() ? state_.LangText(546) : differ_;
    lblResult->setText(result + "\n" + text);
    lblResult->setAccessibleName(lblResult->text());
    // Room for the names on few lines.
    if (differ_.isEmpty())
        resize(std::max(width(), 560), std::max(height(), 150));
}

// The customer list as comma-separated text: written from the list's pages, read back row by
// row after every row was checked.
#include "CustomerCsv.h"

#include "AccountRules.h"
#include "AppState.h"
#include "CatalogueWords.h"
#include "CsvText.h"
#include "CustomerPages.h"
#include "DeviceState.h"
#include "ServerLink.h"
#include "TextCodec.h"
#include "UiHost.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <array>
#include <optional>

namespace {
// The header texts are the account form's field names ("Note" is the same word in Italian, so
// these numbers and their English stand apart rather than as paired words).
constexpr int kHeaderNumbers[kCsvColumnCount] = {154, 861, 862, 863, 864, 865, 866, 475, 476};
constexpr const char* kHeaderEnglish[kCsvColumnCount] = {
    "Account code", "Name", "Address", "Town", "Telephone", "Installation description", "Note", "Last change",
    "Device state"};
constexpr TStoreText kSeparatorText{477, ","};
constexpr TStoreText kQuotesUnpaired{482, "the quotes of this row do not pair up"};
constexpr TStoreText kBadCode{483, "the account code \"%1\" is not one of up to 10 hexadecimal digits (0-9, A-F)"};
constexpr TStoreText kTooLong{484, "%1: %2 characters, at most %3 fit"};
constexpr TStoreText kCannotKeep{485, "%1 holds %2, which the customer store cannot keep"};
constexpr TStoreText kRepeatedCode{486, "account code %1 is already on line %2"};
constexpr TStoreText kFieldCount{487, "%1 fields where the header row has %2"};
constexpr TStoreText kNoCodeColumn{488, "the header row has no \"%1\" column"};
constexpr TStoreText kUnknownColumn{489, "the header row's column \"%1\" is unknown or repeated; the columns are: %2"};

constexpr int kBatch = 1000;

// The account fields a file may set, as the store keeps them.
struct TAccountColumn {
    TCsvColumn Column;
    int Capacity;
    QString (TConfigImage::*Get)() const;
    void (TConfigImage::*Set)(const QString&);
    bool MultiLine;  // the note keeps its line ends and tabs
    bool NoBrackets; // the name encloses no "[" or "]" (the tab caption holds the code in them)
};
const TAccountColumn kAccountColumns[] = {
    {TCsvColumn::Name, Image::NomeCapacity, &TConfigImage::Nome, &TConfigImage::SetNome, false, true},
    {TCsvColumn::Address, Image::IndirizzoCapacity, &TConfigImage::Indirizzo, &TConfigImage::SetIndirizzo, false,
     false},
    {TCsvColumn::Town, Image::ComuneCapacity, &TConfigImage::Comune, &TConfigImage::SetComune, false, false},
    {TCsvColumn::Telephone, Image::TelefonoCapacity, &TConfigImage::Telefono, &TConfigImage::SetTelefono, false,
     false},
    {TCsvColumn::Description, Image::DescrImpiantoCapacity, &TConfigImage::DescrImpianto,
     &TConfigImage::SetDescrImpianto, false, false},
    {TCsvColumn::Note, Image::NoteCapacity, &TConfigImage::Note, &TConfigImage::SetNote, true, false},
};
constexpr int kAccountColumnCount = int(std::size(kAccountColumns));

QString Header(const TCatalogue* texts, TCsvColumn column) {
    return StoreWords(texts, TStoreText{kHeaderNumbers[int(column)], kHeaderEnglish[int(column)]}).trimmed();
}

QStringList Fields(const TAccountRecord& r, const QString& deviceState) {
    const QDate changed = r.LastChange != 0 ? DaysToDate(r.LastChange) : QDate();
    return {r.Codice,
            r.Nome,
            r.Indirizzo,
            r.Comune,
            r.Telefono,
            r.DescrImpianto,
            r.Note,
            changed.isValid() ? changed.toString(Qt::ISODate) : QString(),
            deviceState};
}

// Passes everything on but the progress of the loads and saves, which the import counts by
// rows itself.
class TRowsOnlyUi : public TUiHost {
  public:
    explicit TRowsOnlyUi(TUiHost* inner) : inner_(inner) {}
    void Progress(::Progress, int) override {}
    MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) override {
        return inner_ ? inner_->MsgBox(text, kind, buttons) : MsgResult::Ok;
    }
    void ShowPlainMessage(const QString& text) override {
        if (inner_)
            inner_->ShowPlainMessage(text);
    }
    void ProcessMessages() override {
        if (inner_)
            inner_->ProcessMessages();
    }

  private:
    TUiHost* inner_;
};

// While it lives, the store routines report no progress of their own.
class TQuietStore {
  public:
    explicit TQuietStore(TAppState& state) : state_(state), ui_(state.Ui), quiet_(state.Ui) { state.Ui = &quiet_; }
    ~TQuietStore() { state_.Ui = ui_; }
    TQuietStore(const TQuietStore&) = delete;
    TQuietStore& operator=(const TQuietStore&) = delete;

  private:
    TAppState& state_;
    TUiHost* ui_;
    TRowsOnlyUi quiet_;
};

// The store calls of the import, in one place: the stored customer read into image (its
// account fields only, or whole with the version it was read at), and image saved under code.
TStoreAnswer<TSeenVersion> LoadStored(TModuloDati& dm, const QString& code, TConfigImage& image, bool accountOnly) {
    TQuietStore quiet(dm.State);
    if (accountOnly) {
        const TStoreStatus read = LoadAccount(dm, image, code);
        return read ? TStoreAnswer<TSeenVersion>(std::nullopt) : TStoreAnswer<TSeenVersion>::Failed(read.Reason());
    }
    const TStoreAnswer<TStoredVersion> read = LoadCustomer(dm, image, code);
    return read ? TStoreAnswer<TSeenVersion>(TSeenVersion(*read)) : TStoreAnswer<TSeenVersion>::Failed(read.Reason());
}
// A new customer replaces nothing: a customer stored under its code since the check is left
// alone. An update renames when the file says so, but replaces no save made by someone else
// since it was read (seen).
TSaveResult SaveStored(TModuloDati& dm, const QString& code, const TConfigImage& image, const TSeenVersion& seen,
                       bool creating) {
    TQuietStore quiet(dm.State);
    const QString renaming = dm.State.LangText(167);
    return SaveCustomer(dm, image, code, creating ? SeenNothingStored() : seen, [&](const QString& question) {
        return !creating && !renaming.isEmpty() && question.startsWith(renaming);
    });
}

// Header texts of every language, folded, each with its column.
QHash<QString, int> KnownHeaders(const TCatalogue* texts, const QStringList& languageDirs) {
    QHash<QString, int> known;
    auto add = [&](const TCatalogue* catalogue) {
        for (int c = 0; c < kCsvColumnCount; ++c)
            known.insert(Header(catalogue, TCsvColumn(c)).toCaseFolded(), c);
    };
    add(nullptr);
    for (const QString& dir : languageDirs)
        for (const QString& name : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (name.contains('.'))
                continue;
            TCatalogue other;
            other.LoadLanguage(dir, name);
            add(&other);
        }
    add(texts);
    return known;
}

// Where each column stands in the file's rows; -1 when the file has none.
struct TColumnPlaces {
    std::array<int, kCsvColumnCount> At;
    int Count = 0;
};

std::optional<TColumnPlaces> Places(const QStringList& header, const QHash<QString, int>& known,
                                    const TCatalogue* texts, QString* problem) {
    TColumnPlaces places;
    places.At.fill(-1);
    places.Count = int(header.size());
    for (int i = 0; i < header.size(); ++i) {
        const int column = known.value(header[i].trimmed().toCaseFolded(), -1);
        if (column < 0 || places.At[column] >= 0) {
            *problem = StoreWords(texts, kUnknownColumn, {header[i], CsvHeader(texts).join(QStringLiteral(", "))});
            return std::nullopt;
        }
        places.At[column] = i;
    }
    if (places.At[int(TCsvColumn::Code)] < 0) {
        *problem = StoreWords(texts, kNoCodeColumn, {Header(texts, TCsvColumn::Code)});
        return std::nullopt;
    }
    return places;
}

// One checked row: the code as stored and the account fields the file gives.
struct TRow {
    qint64 Line = 0;
    QString Code;
    std::array<std::optional<QString>, kAccountColumnCount> Fields;
};

// A character as a problem names it: in quotes, or by its number when it cannot be seen.
QString Shown(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
        return QStringLiteral("U+%1").arg(uint(c), 4, 16, QChar(u'0')).toUpper();
    return QStringLiteral("\u201C") + QString::fromUcs4(&c, 1) + QStringLiteral("\u201D");
}

// The characters of value the field cannot keep, each once.
QStringList CannotKeep(const QString& value, const TAccountColumn& f) {
    QStringList found;
    for (char32_t c : value.toUcs4()) {
        bool ok = IsAnsiCharacter(c) && c != 0 && c != 0x7F;
        if (ok && c < 0x20)
            ok = f.MultiLine && (c == u'\r' || c == u'\n' || c == u'\t');
        if (ok && f.NoBrackets && (c == u'[' || c == u']'))
            ok = false;
        if (!ok && !found.contains(Shown(c)))
            found << Shown(c);
    }
    return found;
}

// The problems of a record; none when it is a row to import (then in row).
QStringList Problems(const TCsvRecord& record, const TColumnPlaces& places, const TCatalogue* texts, TRow& row) {
    QStringList problems;
    row = TRow{};
    row.Line = record.Line;
    // Fields of a row whose quotes do not pair up are not where they seem.
    if (record.QuotesUnpaired)
        return {StoreWords(texts, kQuotesUnpaired)};
    if (record.Fields.size() != places.Count)
        return {StoreWords(texts, kFieldCount, {QString::number(record.Fields.size()), QString::number(places.Count)})};
    const QString code = record.Fields[places.At[int(TCsvColumn::Code)]].trimmed();
    if (code.isEmpty() || !CustomerCodeProblem(code).isEmpty())
        problems << StoreWords(texts, kBadCode, {code});
    else
        row.Code = CleanCustomerCode(code);
    for (int i = 0; i < kAccountColumnCount; ++i) {
        const TAccountColumn& f = kAccountColumns[i];
        const int at = places.At[int(f.Column)];
        if (at < 0)
            continue;
        const QString& value = record.Fields[at];
        const QString name = Header(texts, f.Column);
        if (value.size() > f.Capacity)
            problems << StoreWords(texts, kTooLong,
                                   {name, QString::number(value.size()), QString::number(f.Capacity)});
        if (const QStringList bad = CannotKeep(value, f); !bad.isEmpty())
            problems << StoreWords(texts, kCannotKeep, {name, bad.join(QStringLiteral(", "))});
        row.Fields[i] = value;
    }
    return problems;
}

bool Blank(const TCsvRecord& r) { return r.Fields.size() == 1 && r.Fields[0].isEmpty() && !r.QuotesUnpaired; }

// True when the stored account fields already are what the row gives.
bool Same(const TConfigImage& image, const TRow& row) {
    for (int i = 0; i < kAccountColumnCount; ++i)
        if (row.Fields[i] && (image.*kAccountColumns[i].Get)() != *row.Fields[i])
            return false;
    return true;
}

void Apply(TConfigImage& image, const TRow& row) {
    for (int i = 0; i < kAccountColumnCount; ++i)
        if (row.Fields[i])
            (image.*kAccountColumns[i].Set)(*row.Fields[i]);
}

// A pass over the file: its header read, then each record handed over.
class TPass {
  public:
    TPass(const QString& path, QChar separator, TCsvReader::TEncoding encoding) : file_(path) {
        if (file_.open(QIODevice::ReadOnly))
            reader_.emplace(file_, separator, encoding);
    }
    bool Opened() const { return reader_.has_value(); }
    QString Error() const { return file_.errorString(); }
    TCsvReader& Reader() { return *reader_; }

  private:
    QFile file_;
    std::optional<TCsvReader> reader_;
};
} // namespace

QStringList CsvHeader(const TCatalogue* texts) {
    QStringList header;
    for (int c = 0; c < kCsvColumnCount; ++c)
        header << Header(texts, TCsvColumn(c));
    return header;
}

QChar DefaultCsvSeparator(const TCatalogue* texts) {
    const QString text = StoreWords(texts, kSeparatorText);
    const QString wanted = text.compare(QStringLiteral("tab"), Qt::CaseInsensitive) == 0 ? QStringLiteral("\t") : text;
    return wanted.size() == 1 && IsCsvSeparator(wanted[0]) ? wanted[0] : QChar(u',');
}

TStoreAnswer<qint64> WriteCustomerCsv(TModuloDati& dm, const TCsvExport& how, const TCsvOut& out) {
    TStoreOperation operation;
    const TCatalogue* texts = &dm.State.Catalogue;
    TUiHost* ui = dm.State.Ui;
    QString why;
    try {
        TCustomerPages pages(dm);
        pages.Begin();
        const qint64 total = pages.Count();
        if (ui)
            ui->Progress(Progress::SetMaximum, int(std::min<qint64>(total, INT_MAX)));
        QByteArray piece = how.ByteOrderMark ? QByteArrayLiteral("\xEF\xBB\xBF") : QByteArray();
        piece += CsvRecord(CsvHeader(texts), how.Separator).toUtf8();
        if (!out(piece, &why))
            return TStoreAnswer<qint64>::Failed(why);
        piece.clear();
        qint64 written = 0;
        bool failed = false;
        // The devices' states are read a batch at a time, on a connection of their own.
        std::unique_ptr<TDbConnection> states = how.DeviceStates ? OpenCustomerTables(dm) : nullptr;
        std::vector<TAccountRecord> batch;
        auto flush = [&] {
            std::map<QString, TDeviceState> held;
            if (states) {
                QStringList codes;
                for (const TAccountRecord& r : batch)
                    codes << r.Codice;
                held = ReadDeviceStates(*states, codes);
            }
            for (const TAccountRecord& r : batch) {
                const auto state = held.find(r.Codice);
                piece += CsvRecord(Fields(r, state == held.end() ? QString() : DeviceStateText(state->second, *texts)),
                                   how.Separator)
                             .toUtf8();
            }
            if (!out(piece, &why))
                return false;
            if (ui)
                ui->Progress(Progress::Step, int(batch.size()));
            written += qint64(batch.size());
            piece.clear();
            batch.clear();
            return true;
        };
        pages.EachInCodeOrder(
            [&](const TListRow& row) {
                batch.push_back(row.Record);
                if (int(batch.size()) < kBatch)
                    return true;
                failed = !flush();
                return !failed;
            },
            kBatch);
        pages.End();
        if (failed || (!batch.empty() && !flush()))
            return TStoreAnswer<qint64>::Failed(why);
        return written;
    } catch (const TDbError& e) {
        return TStoreAnswer<qint64>::Failed(e.Text(texts));
    }
}

TStoreAnswer<TCsvImportReport> ImportCustomerCsv(TModuloDati& dm, const QString& file, const TCsvImport& how) {
    using Answer = TStoreAnswer<TCsvImportReport>;
    TStoreOperation operation;
    TAppState& s = dm.State;
    const TCatalogue* texts = &s.Catalogue;
    const QHash<QString, int> known = KnownHeaders(texts, how.LanguageDirs);
    TCsvImportReport report;

    // The check: every row, and whether the file is UTF-8 at all (else it is read again as the
    // Windows-1252 text that spreadsheets save).
    QSet<qint64> badLines;
    TColumnPlaces places;
    auto check = [&](TCsvReader::TEncoding encoding, bool say) -> std::optional<QString> {
        TPass pass(file, how.Separator, encoding);
        if (!pass.Opened())
            return file + ": " + pass.Error();
        TCsvReader& reader = pass.Reader();
        TCsvRecord record;
        if (!reader.Next(record))
            return file + ": " + (reader.Failed() ? pass.Error() : StoreWords(texts, kNoCodeColumn, {Header(texts, TCsvColumn::Code)}));
        QString problem;
        const std::optional<TColumnPlaces> found = Places(record.Fields, known, texts, &problem);
        if (!found)
            return file + ": " + problem;
        places = *found;
        report.Separator = reader.Separator();
        QHash<quint64, qint64> firstLine;
        TRow row;
        report.Rows = report.BadRows = 0;
        badLines.clear();
        while (reader.Next(record)) {
            if (Blank(record))
                continue;
            ++report.Rows;
            QStringList problems = Problems(record, places, texts, row);
            if (!row.Code.isEmpty()) {
                const quint64 key = row.Code.toULongLong(nullptr, 16);
                const auto first = firstLine.constFind(key);
                if (first != firstLine.cend())
                    problems << StoreWords(texts, kRepeatedCode, {row.Code, QString::number(*first)});
                else
                    firstLine.insert(key, row.Line);
            }
            if (problems.isEmpty())
                continue;
            ++report.BadRows;
            badLines.insert(row.Line);
            if (say && how.BadRow)
                for (const QString& p : problems)
                    how.BadRow(row.Line, p);
        }
        if (reader.Failed())
            return file + ": " + pass.Error();
        if (encoding == TCsvReader::TEncoding::Utf8 && reader.InvalidText())
            return QString(); // read again
        return std::nullopt;
    };
    std::optional<QString> failed = check(TCsvReader::TEncoding::Utf8, false);
    TCsvReader::TEncoding encoding = TCsvReader::TEncoding::Utf8;
    if (failed && failed->isEmpty()) {
        encoding = TCsvReader::TEncoding::Windows1252;
        report.ReadAsWindows1252 = true;
    }
    // The problems are said once, in the text as it will be imported.
    if (!failed || failed->isEmpty())
        failed = check(encoding, true);
    if (failed)
        return Answer::Failed(*failed);
    if (report.BadRows > 0 && !how.SkipBad) {
        report.WroteNothing = true;
        return report;
    }

    // The store answers before anything is written.
    if (QString why; how.PrepareStore && !how.PrepareStore(&why))
        return Answer::Failed(why);
    try {
        TCustomerPages pages(dm);
        pages.Count();
    } catch (const TDbError& e) {
        return Answer::Failed(e.Text(texts));
    }

    TUiHost* ui = s.Ui;
    if (ui)
        ui->Progress(Progress::SetMaximum, int(std::min<qint64>(report.Rows - report.BadRows, INT_MAX)));
    TPass pass(file, report.Separator, encoding);
    if (!pass.Opened())
        return Answer::Failed(file + ": " + pass.Error());
    TCsvReader& reader = pass.Reader();
    TCsvRecord record;
    reader.Next(record); // the header
    TRow row;
    while (reader.Next(record)) {
        if (Blank(record) || badLines.contains(record.Line))
            continue;
        if (how.Stop && how.Stop()) {
            report.Stopped = true;
            break;
        }
        Problems(record, places, texts, row);
        auto notWritten = [&](const QString& why) {
            ++report.NotWritten;
            if (how.NotWritten)
                how.NotWritten(row.Line, row.Code, why);
        };
        TConfigImage image;
        InitConfigImage(image, s.LangText(29), s.LangText(30), dm.Today());
        const TStoreAnswer<bool> stored = CustomerStored(dm, row.Code);
        if (!stored.Ok()) {
            notWritten(stored.Reason());
            continue;
        }
        TSeenVersion seen;
        TCsvAction action = *stored ? TCsvAction::Update : TCsvAction::Create;
        if (*stored) {
            const TStoreAnswer<TSeenVersion> read = LoadStored(dm, row.Code, image, how.DryRun);
            if (!read) {
                notWritten(read.Reason());
                continue;
            }
            seen = *read;
            if (Same(image, row))
                action = TCsvAction::Unchanged;
        } else {
            if (how.Base)
                image = *how.Base;
            for (const TAccountColumn& f : kAccountColumns)
                (image.*f.Set)(QString());
            image.SetLastChange(DateToDays(dm.Today()));
        }
        image.SetCodice(row.Code);
        Apply(image, row);
        if (!how.DryRun && action != TCsvAction::Unchanged) {
            const TSaveResult saved = SaveStored(dm, row.Code, image, seen, action == TCsvAction::Create);
            if (!saved) {
                notWritten(saved.Reason());
                continue;
            }
        }
        switch (action) {
        case TCsvAction::Create:
            ++report.Created;
            break;
        case TCsvAction::Update:
            ++report.Updated;
            break;
        case TCsvAction::Unchanged:
            ++report.Unchanged;
            break;
        }
        if (how.Done)
            how.Done(row.Line, row.Code, action);
        if (ui)
            ui->Progress(Progress::Step, 1);
    }
    if (reader.Failed())
        report.ReadFailure = file + ": " + pass.Error();
    return report;
}

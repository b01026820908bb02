#pragma once
// Finding customers by any text an installer has at hand: code, name, address, town,
// telephone, installation description, note, or any phonebook number or description.
//
// Each account row carries a search text (column Ricerca) that the save writes: every field
// folded (letter case and accents dropped, blanks collapsed), numbers also as bare digits, each
// field behind a tag of control characters that no typed text can hold, so that a typed text
// never matches across two fields. A search folds the typed text the same way and asks the
// engine for the rows whose search text contains it (instr on SQLite, strpos on a server; the
// text is a bound value and is matched literally, "%" and "_" included). The console never
// reads the customers that do not match.
//
// A trigram index of the search texts (FTS5 on the table files, pg_trgm on a server) names the
// candidates of a text of three characters or more, so that such a search does not pass over
// every customer; the text itself is still checked on each candidate, so the index changes no
// answer. On the table files the index also names the candidates of a shorter text; on a server a
// second index, of each search text's characters and pairs of characters, names those of a text
// of one or two characters. A text whose index is not complete (being built in the background,
// see SearchIndex.h, or impossible there) is looked for along the codes or by one pass over every
// customer. A search never builds the index. A text that many customers hold is found among the
// first customers in code order.

#include "ModuloDati.h"

#include <QString>
#include <QVariantList>
#include <memory>
#include <vector>

struct TConfigImage;

// The column of the accounts table that holds the search text.
inline constexpr char kSearchColumn[] = "Ricerca";

// Which field of a customer a search text was found in.
enum class TSearchField { Code, Name, Address, Town, Telephone, Description, Note, EntryDescription, EntryNumber };

struct TSearchHit {
    QString Codice, Nome, Comune, DescrImpianto;
    TSearchField Field = TSearchField::Code;
    int Entry = 0;  // phonebook entry 1..32 for the two entry fields
    QString Value;  // the field as stored (a number as written on the phonebook page)
};

struct TSearchResult {
    std::vector<TSearchHit> Hits; // in code order
    bool More = false;            // more customers matched than the limit let through
    QString Error;                // the store could not be searched; Hits is then empty
};

// Lower case, accents and other combining marks dropped, control characters dropped, runs of
// blanks made one blank, ends trimmed.
QString SearchFold(const QString& text);
// The dialling form of a typed number: its digits and pauses (","), when the text holds
// nothing but digits, pauses, blanks and the usual separators (+ - . / ( )) and at least one
// digit; empty otherwise.
QString DialForm(const QString& text);

// The search text of a customer as its image holds it.
QString CustomerSearchText(const TConfigImage& image);

// Searches one store, keeping its connection between searches (a server's connection costs
// more than the search), as the customer list does while it is open. Its first search gives
// the customers stored before the search text existed theirs (the column is added to an older
// accounts table when missing); a failure closes the connection, and the next search opens a
// new one.
class TCustomerSearch {
public:
    explicit TCustomerSearch(TModuloDati& dm);
    ~TCustomerSearch();
    TCustomerSearch(const TCustomerSearch&) = delete;
    TCustomerSearch& operator=(const TCustomerSearch&) = delete;

    // The customers of this console (bit 1 of Centrale) whose fields contain text, at most limit
    // of them. A text that folds to nothing finds nothing.
    TSearchResult Find(const QString& text, int limit = 200);
    // Whether the searches may use the trigram index (on by default); off, every search reads
    // every customer, as in a store without the index. For comparisons.
    void UseIndex(bool use) { useIndex_ = use; }
    // Whether the store's trigram index is complete (known after the first search).
    bool Indexed() const { return indexed_; }
    // The statement that read the hits of the last search and its values, for a benchmark that
    // puts the engine's own time beside the search's.
    const QString& LastSql() const { return lastSql_; }
    const QVariantList& LastParams() const { return lastParams_; }

private:
    TModuloDati& dm_;
    std::unique_ptr<TDbConnection> accounts_, agenda_;
    bool refreshed_ = false;
    bool indexed_ = false;
    bool shortIndexed_ = false; // a server's index of the texts of one or two characters
    bool useIndex_ = true;
    QString lastSql_;
    QVariantList lastParams_;
    TDbConnection& Accounts();
    TDbConnection& Agenda();
};

// One search on a connection of its own (the command-line tool).
TSearchResult FindCustomers(TModuloDati& dm, const QString& text, int limit = 200);

// Caption of the field a hit was found in, in the state's language: "Name", "Phonebook entry 3".
QString SearchFieldCaption(const TAppState& state, const TSearchHit& hit);
// "Phonebook entry 3: 0212345678".
QString SearchHitText(const TAppState& state, const TSearchHit& hit);

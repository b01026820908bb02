/*
 * Rules for the phonebook fields shared by one or more selected entries. LoadFields merges the
 * selection into one TFields, blanking values on which the entries disagree. CommitFields writes
 * the edited values to every selected entry. Entry type values 2 and up are monitoring protocols,
 * listed as protocol items from 0.
 */
#include "PhonebookRules.h"

#include "Helpers.h"
#include "ImageFields.h"
#include "TextCodec.h"

namespace Phonebook {

QStringList ProtocolNames() {
    QStringList names;
    for (int p = 0; p < ProtocolCount; ++p)
        names << ProtocolName(uint8_t(p + 2));
    return names;
}

bool IsMonitoring(uint8_t type) {
    return type >= 2 && type <= 9;
}

QString CustomerCodeText(const TConfigImage& image, int entry) {
    QByteArray code = image.EntryCustomerCode(entry);
    // The stored code may be shorter than its field; only the bytes before the first NUL are
    // decoded.
    const qsizetype end = code.indexOf('\0');
    if (end >= 0)
        code.truncate(end);
    return FromAnsi(code);
}

TFields LoadFields(const TConfigImage& image, const std::vector<TRowTexts>& selected) {
    TFields fields;
    if (selected.empty())
        return fields;
    const TRowTexts& first = selected.front();
    fields.Description = first.Description;
    fields.Number = first.Number;
    const uint8_t type = image.EntryType(first.Entry);
    const QByteArray code = image.EntryCustomerCode(first.Entry);
    bool sameCode = true, mixed = false, monitoring = IsMonitoring(type);
    for (size_t i = 1; i < selected.size(); ++i) {
        // A description or number survives only if every selected row has the same one. After one
        // mismatch it stays empty.
        const TRowTexts& row = selected[i];
        if (row.Description != fields.Description)
            fields.Description.clear();
        if (row.Number != fields.Number)
            fields.Number.clear();
        sameCode = sameCode && image.EntryCustomerCode(row.Entry) == code;
        const uint8_t other = image.EntryType(row.Entry);
        mixed = mixed || other != type;
        monitoring = monitoring && IsMonitoring(other);
    }
    if (monitoring) {
        fields.TypeItem = ItemMonitoring;
        // Protocol is shown only when all monitoring entries use the same type. For example, types
        // 3 and 3 give protocol 1, while 3 and 4 give NoItem.
        fields.Protocol = mixed ? NoItem : type - 2;
    } else if (!mixed && (type == Image::TypeNone || type == Image::TypeVoice)) {
        // Stores the type value itself as the item, so ItemNone and ItemVoice must equal their
        // type values; CommitFields relies on this when it casts back.
        fields.TypeItem = type;
    }
    if (sameCode)
        fields.CustomerCode = CustomerCodeText(image, first.Entry);
    return fields;
}

void CommitFields(TConfigImage& image, const std::vector<int>& entries, const TFields& fields) {
    for (int n : entries) {
        if (n < 1 || n > Rows)
            continue;
        if (fields.DescriptionEdited)
            image.SetEntryDescription(n, fields.Description.left(Image::DescriptionCapacity));
        if (fields.NumberEdited)
            image.SetEntryNumber(n, fields.Number);
        if (fields.CodeEdited)
            image.SetEntryCustomerCode(
                n, fields.CustomerCode.isEmpty() ? QByteArray(EmptyCode) : ToAnsi(fields.CustomerCode.left(CodeLength)));
        if (!fields.TypeEdited)
            continue;
        // A monitoring choice without a valid protocol, such as NoItem from a mixed selection,
        // leaves each entry's type unchanged.
        if (fields.TypeItem == ItemNone || fields.TypeItem == ItemVoice)
            image.SetEntryType(n, uint8_t(fields.TypeItem));
        else if (fields.TypeItem == ItemMonitoring && fields.Protocol >= 0 && fields.Protocol < ProtocolCount)
            image.SetEntryType(n, uint8_t(fields.Protocol + 2));
    }
}

TCodeRule CodeForProtocol(const QString& code, int protocol) {
    // The CESA code is padded with "0" but not cut. The other protocols' codes are padded with
    // spaces and cut to their shorter length.
    if (protocol == CesaProtocol)
        return {PadRight(code, CodeLength, '0'), CodeLength};
    return {PadRight(code, OtherProtocolCodeLength, ' ').left(OtherProtocolCodeLength),
            OtherProtocolCodeLength};
}

EntryKind EntryKindOf(uint8_t type) {
    if (type == Image::TypeNone)
        return EntryKind::None;
    if (type == Image::TypeVoice)
        return EntryKind::Voice;
    // Any type other than none and voice counts as monitoring here, including values outside 2..9.
    return EntryKind::Monitoring;
}
} // namespace Phonebook

/*
 * Walks the field table to describe or compare configuration images. DescribeImage calls
 * DescribeField once for each entry of AllFields, in layout order. DiffImages first compares raw
 * bytes, both the field's own and, where the field names them, the bytes that change how it reads.
 * Only fields whose bytes differ are described, and a pair is kept only when its texts differ.
 * ProtocolName maps a phonebook type byte to a protocol name.
 */
#include "ImageFields.h"

#include <cstring>

QString ProtocolName(uint8_t type) {
    static const char* const names[] = {"ADEMCO Contact-ID",
                                        "CESA",
                                        "ADEMCO Silent Knight 10",
                                        "ADEMCO Silent Knight 14",
                                        "Franklin",
                                        "Radionics",
                                        "Scantronic",
                                        "SIA"};
    // Types 2..9 index the names from 0, so type 2 reads names[0] and type 9 reads names[7]; 0, 1
    // and anything above 9 give an empty string.
    return type >= 2 && type <= 9 ? QString::fromLatin1(names[type - 2]) : QString();
}

QList<TImageField> DescribeImage(const TConfigImage& image, const TCatalogue* catalogue) {
    QList<TImageField> out;
    for (const TFieldAt& at : AllFields())
        out.append(DescribeField(image, at, catalogue));
    return out;
}

QList<QPair<TImageField, TImageField>> DiffImages(const TConfigImage& a, const TConfigImage& b,
                                                  const TCatalogue* catalogue) {
    // Only the fields whose bytes differ are described; of those, the ones whose values read
    // alike (bytes past a text's end, say) are not differences.
    auto differ = [&](int offset, int size) {
        // The size check keeps a field of no bytes from ever counting as changed.
        return size > 0 && std::memcmp(a.at(offset), b.at(offset), size_t(size)) != 0;
    };
    QList<QPair<TImageField, TImageField>> out;
    for (const TFieldAt& at : AllFields()) {
        // Skipped only when neither the field's own bytes nor, for a field with AlsoOffset >= 0,
        // its other bytes differ.
        if (!differ(at.Offset, at.Size) &&
            !(at.Field->AlsoOffset >= 0 && differ(at.Field->AlsoOffset, at.Field->AlsoSize)))
            continue;
        TImageField fa = DescribeField(a, at, catalogue), fb = DescribeField(b, at, catalogue);
        // Equal value and meaning text means the byte change does not show, so the pair is
        // dropped.
        if (fa.Value != fb.Value || fa.Meaning != fb.Meaning)
            out.append({std::move(fa), std::move(fb)});
    }
    return out;
}

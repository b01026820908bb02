#pragma once
// Images and byte runs that the rules tests and the page tests both build and read back.

#include "ConfigImage.h"

#include <QByteArray>
#include <initializer_list>

namespace ImageBytes {
inline TConfigImage NewImage() {
    TConfigImage image;
    InitConfigImage(image, "Numero", "Messaggio");
    return image;
}

inline QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

// Event record k as stored.
inline QByteArray Record(const TConfigImage& image, int k) {
    return image.Section(TConfigImage::EventOffset(k), Image::EventRecordSize);
}

// The number of phonebook entry n as stored.
inline QByteArray NumberBytes(const TConfigImage& image, int n) {
    return image.Section(TConfigImage::EntryOffset(n) + Image::EntryNumber, Image::NumberBytes);
}

// The bytes of entries from..to that the device keeps: number, type and customer code.
inline QByteArray DeviceBytes(const TConfigImage& image, int from, int to) {
    QByteArray bytes;
    for (int n = from; n <= to; ++n)
        bytes += image.Section(TConfigImage::EntryOffset(n) + Image::EntryNumber,
                               Image::EntrySize - Image::EntryNumber);
    return bytes;
}

// Entries 9..32 with values of their own, so that a change to any of them shows.
inline void MarkHighEntries(TConfigImage& image) {
    for (int n = 9; n <= Image::EntryCount; ++n) {
        image.SetEntryNumber(n, QString::number(n * 37));
        image.SetEntryType(n, uint8_t(n % 10));
        image.SetEntryCustomerCode(n, QByteArray::number(n * 4099, 16).toUpper().rightJustified(5, '0'));
    }
}
} // namespace ImageBytes

#pragma once
// Bit and fill helpers shared by the pages and the customer store.

#include <QString>
#include <cstdint>

// True when bit n (0..31) of value is set.
inline bool TestBit(uint32_t value, int n) { return n >= 0 && n < 32 && ((value >> n) & 1u) != 0; }

// Set or clear bit n of a byte, a 16-bit word or a 32-bit word in place; returns the new value.
inline uint8_t SetBit8(uint8_t& value, int n, bool on) {
    if (n >= 0 && n < 8)
        value = on ? uint8_t(value | (1u << n)) : uint8_t(value & ~(1u << n));
    return value;
}
inline uint16_t SetBit16(uint16_t& value, int n, bool on) {
    if (n >= 0 && n < 16)
        value = on ? uint16_t(value | (1u << n)) : uint16_t(value & ~(1u << n));
    return value;
}
inline uint32_t SetBit32(uint32_t& value, int n, bool on) {
    if (n >= 0 && n < 32)
        value = on ? (value | (1u << n)) : (value & ~(1u << n));
    return value;
}

// The customer code in a tab caption (name + " - [" + code + "]"): the 10 characters after its
// first "[" (fewer when the caption ends sooner); empty when there is no "[".
inline QString CodeFromCaption(const QString& caption) {
    const qsizetype bracket = caption.indexOf('[');
    return bracket < 0 ? QString() : caption.mid(bracket + 1, 10);
}

// Pad a text on the left or on the right with fill up to length; a text that is already
// that long or longer is returned unchanged, never cut.
inline QString PadLeft(const QString& text, int length, QChar fill) {
    return text.size() >= length ? text : QString(length - text.size(), fill) + text;
}
inline QString PadRight(const QString& text, int length, QChar fill) {
    return text.size() >= length ? text : text + QString(length - text.size(), fill);
}

/*
 * Computes the checks a firmware image carries and writes them into it. Both CRCs are
 * table-driven, MSB-first, start from zero and apply no final XOR: CRC-16 with polynomial 0x1021
 * (XMODEM) and a 32-bit CRC with polynomial 0x04C11DB7. FinishFirmwareImage first sets the vector
 * check word and then the image CRC.
 */
#include "FirmwareImage.h"

namespace {
uint32_t ReadWordLE(const FirmwareImage& image, int index) {
    // Word index counts 4-byte units from the image start, read little-endian.
    const uint8_t* p = image.data() + 4 * index;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x8000) ? uint16_t((r << 1) ^ 0x1021) : uint16_t(r << 1);
        table[size_t(i)] = r;
    }
    return table;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    return table;
}

constexpr auto kCrc16Table = MakeCrc16Table();
constexpr auto kCrc32Table = MakeCrc32Table();
} // namespace

uint16_t Crc16Xmodem(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = uint16_t((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

uint32_t FirmwareCrc32(const uint8_t* data, size_t length) {
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ kCrc32Table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

uint32_t VectorCheckValue(const FirmwareImage& image) {
    uint32_t sum = 0;
    for (int w = 0; w < Firmware::VectorWords; ++w)
        if (w != Firmware::VectorCheckWord)
            sum += ReadWordLE(image, w);
    // The check word is the two's-complement negation of the other vector words' sum, so all
    // VectorWords words add to zero modulo 2^32, e.g. a sum of 0x10 gives 0xFFFFFFF0.
    return 0u - sum;
}

void FinishFirmwareImage(FirmwareImage& image) {
    const uint32_t w5 = VectorCheckValue(image);
    // The check word is stored little-endian, unlike the CRC below.
    uint8_t* v = image.data() + 4 * Firmware::VectorCheckWord;
    for (int i = 0; i < 4; ++i)
        v[i] = uint8_t(w5 >> (8 * i));

    // The CRC covers everything before its own four bytes; those are written afterwards.
    const uint32_t crc = FirmwareCrc32(image.data(), Firmware::CrcOffset);
    for (int i = 0; i < 4; ++i)
        image[size_t(Firmware::CrcOffset + i)] = uint8_t(crc >> (24 - 8 * i));
}

#pragma once
// The 32 KB firmware image sent to the device's boot loader, its layout and its two check
// values.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Firmware {
constexpr int ImageSize = 32768;
constexpr int PageSize = 1024, PageCount = 32;
constexpr int BlockSize = 128, BlocksPerPage = 8;
// Pages 0..3 hold the boot loader itself.
constexpr int BootPages = 4;
// The display data area, filled from a display file.
constexpr int DisplayOffset = 0x7000, DisplayCapacity = 0x7FFC - 0x7000;
// The image CRC, big-endian, in the last four bytes.
constexpr int CrcOffset = 0x7FFC;
// The vector check word W5 among the eight words at the start of the code.
constexpr int VectorWords = 8, VectorCheckWord = 5;
} // namespace Firmware

using FirmwareImage = std::array<uint8_t, Firmware::ImageSize>;

// CRC-16/XMODEM: polynomial 0x1021, register 0, most significant bit first, no final inversion.
uint16_t Crc16Xmodem(const uint8_t* data, size_t length);

// CRC-32 with polynomial 0x04C11DB7, register 0, most significant bit first, no reflection and
// no final inversion.
uint32_t FirmwareCrc32(const uint8_t* data, size_t length);

// The value of W5 that makes the eight words at the start of the code sum to zero.
uint32_t VectorCheckValue(const FirmwareImage& image);

// Writes the vector check value into W5 and the image CRC into the last four bytes.
void FinishFirmwareImage(FirmwareImage& image);

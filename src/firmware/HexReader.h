#pragma once
// The firmware file: board sections of scrambled Intel HEX records, and the display file.
// Reading one board's section gives a finished firmware image.

#include "FirmwareImage.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The key the firmware files are scrambled with. A product constant: every firmware file ever
// released depends on it, so it never changes.
inline constexpr char FirmwareKey[] = "012939289433122709567357326736333981967933794561"
                                      "663655033065413894684344887605799362210605052246";
static_assert(sizeof(FirmwareKey) == 97, "the firmware key has 96 digits");

namespace Firmware {
constexpr int FirstSection = 1, LastSection = 6;
// The board section of this device.
constexpr int TalvoSection = 4;
// Larger than any firmware file of a few boards; a wrong choice (a disk image, a device) is
// refused instead of being read into memory.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
} // namespace Firmware

// The text a section's marker line contains ("{-- Kestro Talvo" for section 4); empty for a
// section number outside 1..6.
QByteArray FirmwareMarker(int section);

// Reads a firmware, display or plain HEX file (what names it in messages), at most
// Firmware::MaxFileSize bytes; false with the reason in error.
bool ReadFirmwareInput(const QString& path, QByteArray& content, QString& error, const QString& what);

// Splits a file's content into lines at CR LF, LF or CR.
QList<QByteArray> SplitFirmwareLines(const QByteArray& content);

// Scrambling with FirmwareKey: one key position runs over every character of every line,
// from 1 to 96 and round again, without restarting at a new line.
void ScrambleLines(QList<QByteArray>& lines);
void UnscrambleLines(QList<QByteArray>& lines);

// Finds the lines of a section: the lines after the line that holds the section's marker, up
// to the next line that holds "{-- " or the end of the file. Returns false when the marker is
// not there; first is the index of the section's first line.
bool FindFirmwareSection(const QList<QByteArray>& lines, int section, int& first, int& count);

// Replaces the list's content by the unscrambled lines of the section; true when the first of
// them is an extended linear address record.
bool ReadFirmwareSection(QList<QByteArray>& lines, int section);

// Stores the unscrambled records of a section in the image. Every record read is checked
// (hex digits, length, checksum) and must lie inside the image; on the first fault the reason
// is put in error (firstLine numbers the lines in the message) and false returned.
bool LoadHexRecords(const QList<QByteArray>& records, FirmwareImage& image, QString& error,
                    int firstLine = 1);

// Checks one unscrambled line as an Intel HEX record: ':', hex digits, the announced length,
// the checksum. Trailing blanks are allowed. False with the reason (naming lineNumber) in error.
bool CheckHexRecord(const QByteArray& line, int lineNumber, QString& error);

// Writes plain Intel HEX records as board section `section` of a firmware file's lines,
// scrambled: the section's lines are replaced when the file has the section, otherwise the
// marker and the lines are appended. Blank lines before and after the records are left out;
// every line between must be a record, the first an extended linear address, and the records
// must load into the image.
// False with the reason in error, the lines untouched.
// One Intel HEX record line (":", length, offset, type, data, checksum) in upper-case hex.
QByteArray HexRecordLine(int type, int offset, const QByteArray& data);

bool PackFirmwareSection(QList<QByteArray>& fileLines, int section, const QList<QByteArray>& plainLines,
                         QString& error);

enum class FirmwareLoad { Ok, NoSection, Failed };

// Fills the image with 0xFF and loads a board section of a firmware file into it, then
// finishes it. NoSection: the section is missing, empty or does not start with an extended
// linear address. Failed: the reason is in error.
FirmwareLoad LoadFirmwareFile(const QString& path, int section, FirmwareImage& image, QString& error);

// The display file of a language: languageDir/name/name.dsp (names looked up regardless of
// letter case).
QString DisplayFilePath(const QString& languageDir, const QString& name);

// Fills the image with 0xFF, copies the display file to the display data area and finishes
// the image. A file that does not fit the area is refused.
FirmwareLoad LoadDisplayFile(const QString& path, FirmwareImage& image, QString& error);

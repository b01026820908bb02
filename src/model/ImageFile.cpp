/*
 * Moves an image between memory and a file. Reading opens the path only as a regular file and
 * reads at most Image::Size bytes. The image is filled only after the read succeeded and returned
 * every byte. Writing and the write check hand the raw bytes to the output-file helpers and wrap
 * their reason in a message that names the file as ShownFileName shows it.
 */
#include "ImageFile.h"

#include "RegularFile.h"

#include <QFile>
#include <cstring>

bool ReadImageFile(const QString& path, TConfigImage& image, QString& error, qint64* fileSize) {
    QFile file;
    if (!OpenRegularFileNamed(file, path, error))
        return false;
    // Only the image's bytes are read, however long the file is.
    const QByteArray data = file.read(Image::Size);
    // The read error is checked before the length, so a failed read is not reported as a short
    // file.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot read %1: %2").arg(ShownFileName(path), file.errorString());
        return false;
    }
    if (data.size() < Image::Size) {
        error = QStringLiteral("%1 is not a configuration file: it holds %2 bytes, an image needs %3.")
                    .arg(ShownFileName(path))
                    .arg(data.size())
                    .arg(Image::Size);
        return false;
    }
    // The image is written only here, after both checks.
    std::memcpy(image.data(), data.constData(), Image::Size);
    if (fileSize)
        *fileSize = file.size();
    return true;
}

bool WriteImageFile(const QString& path, const TConfigImage& image, QString& error) {
    // An image holds the customer's access codes: the file is the user's alone.
    QString reason;
    if (WriteOutputFile(path, QByteArray(reinterpret_cast<const char*>(image.data()), Image::Size), reason))
        return true;
    error = QStringLiteral("Cannot write %1: %2").arg(ShownFileName(path), reason);
    return false;
}

bool CanWriteImageFile(const QString& path, QString& error) {
    QString reason;
    if (CanWriteOutputFile(path, reason))
        return true;
    error = QStringLiteral("Cannot write %1: %2").arg(ShownFileName(path), reason);
    return false;
}

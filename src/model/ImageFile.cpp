#include "ImageFile.h"

#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

bool ReadImageFile(const QString& path, TConfigImage& image, QString& error) {
    QFile file;
    if (!OpenRegularFileNamed(file, path, error))
        return false;
    const QByteArray data = file.read(Image::Size);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    if (data.size() < Image::Size) {
        error = QStringLiteral("%1 is not a configuration file: it holds %2 bytes, an image needs %3.")
                    .arg(QDir::toNativeSeparators(path))
                    .arg(data.size())
                    .arg(Image::Size);
        return false;
    }
    std::memcpy(image.data(), data.constData(), Image::Size);
    return true;
}

bool WriteImageFile(const QString& path, const TConfigImage& image, QString& error) {
    QSaveFile file(path);
    // An image holds the customer's access codes: the file is the user's alone.
    if (file.open(QIODevice::WriteOnly) && KeepOwnerOnly(file) &&
        file.write(reinterpret_cast<const char*>(image.data()), Image::Size) == Image::Size && file.commit())
        return true;
    error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

bool CanWriteImageFile(const QString& path, QString& error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.cancelWriting();
        return true;
    }
    error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

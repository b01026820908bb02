// What the commands share about the files named on the command line.
#include "Cli.h"

#include "CatalogueWords.h"
#include "ImageFile.h"
#include "ProgramDir.h"
#include "RegularFile.h"

namespace {
constexpr TStoreText kLongerThanImage{
    472, "warning: %1 holds %2 bytes, more than the %3 bytes of a configuration: "
         "only its first %3 bytes were read. Is it the right file?"};
constexpr TStoreText kNoCustomerDatabase{
    474, "%1 holds no customer database (Data/ made by the console or by "
         "customer save); check --dir. The console keeps its customers in %2"};
} // namespace

QStringList DecodedArguments(int argc, char* argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << FileNameFromBytes(QByteArray(argv[i]));
    return args;
}

bool ReadImageArg(TCliContext& ctx, const QString& who, const QString& path, TConfigImage& image,
                  QString& error) {
    qint64 size = 0;
    if (!ReadImageFile(path, image, error, &size))
        return false;
    // The first bytes of a longer file are read, as the console's import does; a file that
    // holds more than an image is most likely the wrong one, which a script must be told even
    // with --quiet.
    if (size > Image::Size)
        PrintErr(who + ": " +
                 StoreWords(&ctx.State.Catalogue, kLongerThanImage,
                            {ShownFileName(path), QString::number(size), QString::number(Image::Size)}));
    return true;
}

QString NoCustomerDatabaseText(const TCliContext& ctx) {
    return StoreWords(&ctx.State.Catalogue, kNoCustomerDatabase,
                      {ShownFileName(ctx.Store.ProgramDir), ShownFileName(DefaultProgramDir())});
}

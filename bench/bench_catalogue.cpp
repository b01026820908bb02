// Figures of the text catalogue: loading the shipped languages, and looking texts up (found in
// the selected language, found through the English fallback, and missing). Also the field
// table of an image, which the command-line tool walks for show and diff.
// Usage: bench_catalogue [LANGUAGE_DIR]
#include "Catalogue.h"
#include "ImageFields.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

namespace {
template <typename F> double NsPerCall(int calls, F&& f) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        f(i);
    return double(t.nsecsElapsed()) / calls;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath("../data/Language");
    TCatalogue catalogue;
    qsizetype sink = 0;

    const double load = NsPerCall(200, [&](int) { catalogue.LoadLanguage(dir, "Italiano"); });
    std::printf("LoadLanguage(Italiano + English): %.1f us per load\n", load / 1000);

    const int numbers[] = {1, 24, 57, 134, 185, 257, 531, 10007};
    const double found =
        NsPerCall(1'000'000, [&](int i) { sink += catalogue.LangText(numbers[i % 8]).size(); });
    std::printf("LangText, found:            %.0f ns per lookup\n", found);
    const double missing =
        NsPerCall(1'000'000, [&](int i) { sink += catalogue.LangText(300 + i % 100).size(); });
    std::printf("LangText, in neither file:  %.0f ns per lookup\n", missing);

    TConfigImage a, b;
    InitConfigImage(a, "Number", "Message");
    b = a;
    b.bytes[2672] = 0x08;
    const double describe = NsPerCall(2000, [&](int) { sink += DescribeImage(a, &catalogue).size(); });
    std::printf("DescribeImage:              %.1f us per image\n", describe / 1000);
    const double diff = NsPerCall(1000, [&](int) { sink += DiffImages(a, b, &catalogue).size(); });
    std::printf("DiffImages:                 %.1f us per pair\n", diff / 1000);
    return sink == 42 ? 1 : 0;
}

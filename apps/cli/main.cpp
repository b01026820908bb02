// talvo2: the console's core without a window.
#include "Cli.h"
#include "CliRun.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

int main(int argc, char* argv[]) {
    // The configuration sheet lays out text with Qt GUI's fonts; no display is needed.
    const bool gui = WantsGuiApplication(argc, argv);
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app(gui ? new QGuiApplication(argc, argv)
                                                    : new QCoreApplication(argc, argv));
    InstallInterruptHandler();
    // The arguments as given: Qt's own decoding would turn the bytes of a file name that is not
    // UTF-8 into replacement characters, naming another file.
    return RunTalvo2(DecodedArguments(argc, argv));
}

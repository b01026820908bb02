// talvo2-sim: the communicator's counterpart on the line, for tests, demos and installers
// without hardware.
#include "Options.h"
#include "Simulator.h"
#include "Version.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    // Exit status 2 is a usage error, matching what Run returns for bad input; --help and
    // --version are checked before --completion, and each of the three ends the program without
    // serving.
    QCoreApplication app(argc, argv);
    TSimOptions options;
    QString error;
    if (!ParseOptions(app.arguments().mid(1), options, error)) {
        fprintf(stderr, "talvo2-sim: %s\n(talvo2-sim --help tells the options)\n", qPrintable(error));
        return 2;
    }
    if (options.Help) {
        printf("%s", qPrintable(UsageText()));
        return 0;
    }
    if (options.Version) {
        printf("talvo2-sim %s\n", qPrintable(ConsoleVersion()));
        return 0;
    }
    // Any value given, even an empty one, is non-null and must be "bash".
    if (!options.Completion.isNull()) {
        if (options.Completion != QLatin1String("bash")) {
            fprintf(stderr, "talvo2-sim: --completion: unknown shell \"%s\" (bash)\n",
                    qPrintable(options.Completion));
            return 2;
        }
        printf("%s", qPrintable(CompletionScript()));
        return 0;
    }
    TSimulator simulator(options);
    return simulator.Run();
}

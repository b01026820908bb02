// talvo2-console: the desktop console. The optional argument is the program directory (the
// one holding Data/ and Language/); without it, ~/.local/share/talvo2 (DefaultProgramDir).
#include "Startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return RunConsole(app);
}

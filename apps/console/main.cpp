// talvo2-console: the desktop console. The optional argument is the program directory (the
// one holding Data/ and Language/); without it, the current directory.
#include "AppState.h"
#include "ConsoleUi.h"
#include "MainWindow.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    TAppState state;
    const QStringList args = app.arguments();
    state.ProgramDir = QDir(args.size() > 1 ? args[1] : QDir::currentPath()).absolutePath();
    QDir::setCurrent(state.ProgramDir);

    TConsoleUi ui(state.Catalogue);
    state.Ui = &ui;
    ReadDefaults(state.LanguageDir(), state.Settings);
    state.Catalogue.LoadLanguage(state.LanguageDir(), state.Settings.CurrentLanguage, &ui);

    TfrmMain window(state);
    ui.SetMainWindow(&window);
    window.show();
    return app.exec();
}

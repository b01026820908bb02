// Build step: turns the readable schema source (TalvoStruct1.txt, TalvoStruct2.txt) into the
// schema tables TalvoStruct1.db and TalvoStruct2.db.
#include "DbEngine.h"
#include "SchemaTables.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: talvo2-make-schema SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    try {
        WriteSchemaTables(ReadSchemaSource(args[1]), args[2]);
    } catch (const TDbError& e) {
        std::fprintf(stderr, "talvo2-make-schema: %s\n", e.what());
        return 1;
    }
    return 0;
}

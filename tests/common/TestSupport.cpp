#include "TestSupport.h"

MsgResult TRecordingUi::MsgBox(const QString& text, MsgKind, MsgButtons buttons) {
    messages << text;
    if (!answers.empty()) {
        const MsgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
}

QString SourceLanguageDir() { return QStringLiteral(TALVO_SOURCE_DATA_DIR "/Language"); }

/*
 * Implements the shared test doubles and helpers: the recording UI's message box, copies of the
 * shipped language files, whole-file reads and writes, and the tests' own frame encoder. The
 * encoder builds line frames without the link code, so the tests can compare the link's output
 * against bytes made another way.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

MsgResult TRecordingUi::MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) {
    messages << text;
    boxes << (kind == MsgKind::Warning ? "warning" : kind == MsgKind::Error ? "error" : "confirmation");
    // Queued answers are used first, in order. Once the queue is empty, the answer follows the
    // buttons: No for YesNo, Cancel for SaveDiscardCancel and Ok for any other set.
    if (!answers.empty()) {
        const MsgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    switch (buttons) {
    case MsgButtons::YesNo:
        return MsgResult::No;
    case MsgButtons::SaveDiscardCancel:
        return MsgResult::Cancel;
    default:
        return MsgResult::Ok;
    }
}

QString SourceLanguageDir() { return QStringLiteral(TALVO_SOURCE_DATA_DIR "/Language"); }

void CopyLanguages(const QString& programDir) {
    for (const char* name : {"English", "Italiano"}) {
        QDir(programDir).mkpath(QString("Language/") + name);
        QFile::copy(SourceLanguageDir() + '/' + name + '/' + name + ".ln2",
                    programDir + "/Language/" + name + '/' + name + ".ln2");
    }
    QFile::copy(SourceLanguageDir() + "/Defaults.ini", programDir + "/Language/Defaults.ini");
    // The copied Defaults.ini gets owner read and write permission, so the program under test can
    // write it.
    QFile::setPermissions(programDir + "/Language/Defaults.ini", QFile::ReadOwner | QFile::WriteOwner);
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The length counts the payload plus the two length and two code bytes, so a 2-byte payload gives
// 0x0006. The checksum is the low 16 bits of the byte sum of length, code and payload, high byte
// first.
QByteArray EncodeFrame(uint16_t code, const QByteArray& payload) {
    QByteArray body;
    const int length = int(payload.size()) + 4;
    body.append(char(length >> 8)).append(char(length)).append(char(code >> 8)).append(char(code)).append(payload);
    unsigned sum = 0;
    for (char c : body)
        sum += uint8_t(c);
    body.append(char((sum >> 8) & 0xFF)).append(char(sum & 0xFF));
    QByteArray line(1, '\x7E');
    // Every byte from 0x7D to 0x7F, checksum bytes included, becomes 0x7D followed by its offset
    // from 0x7D. For example, 0x7E becomes 7D 01, so the end markers can never appear inside the
    // body.
    for (char c : body) {
        const uint8_t b = uint8_t(c);
        if (b >= 0x7D && b <= 0x7F)
            line.append('\x7D').append(char(b - 0x7D));
        else
            line.append(c);
    }
    return line.append('\x7F');
}

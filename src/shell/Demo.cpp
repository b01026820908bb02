/*
 * Prepares and runs a self-contained demonstration. PrepareDemoDir rebuilds a marked folder from
 * scratch and seeds it with the program files, a database of three sample customers, a device
 * image that differs from all of them, an event log and a firmware file. TDemoDevice starts the
 * device simulator on those files, reads the device name it prints first, and points the port
 * settings at that device. Stop ends the simulator, which also ends with the console. The folder
 * has to be prepared before Start, which reads the image, the log and the language settings from
 * it.
 */
#include "Demo.h"

#include "AppState.h"
#include "ConfigImage.h"
#include "DataProc.h"
#include "FirstRun.h"
#include "HexReader.h"
#include "ImageFile.h"
#include "ModuloDati.h"
#include "ProgramDir.h"
#include "Settings.h"
#include "SettingsTexts.h"
#include "StoreTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Shared by both file writers: %1 is the path, %2 the file's error string.
constexpr TStoreText kCannotWrite{402, "Cannot write the file %1: %2"};

struct TSampleEntry {
    const char* description;
    const char* number;
    uint8_t type;
};

struct TSampleCustomer {
    const char* code;
    const char* name;
    const char* address;
    const char* town;
    const char* phone;
    const char* plant;
    std::initializer_list<TSampleEntry> entries;
};

// Three customers as an installer keeps them, each with a phonebook of its own.
const TSampleCustomer kCustomers[] = {
    {"0000000001", "Ferramenta Bianchi", "Via Roma 12", "Verona", "045 8001234", "Shop, 6 zones, siren on output 1",
     {{"Vigilanza Scaligera", "0458123456", Image::TypeContactId},
      {"Mario Bianchi", "3471234567", Image::TypeVoice},
      {"Negozio", "0458001234", Image::TypeVoice}}},
    {"0000000002", "Studio Dentistico Verdi", "Corso Italia 45", "Padova", "049 661122", "Surgery, 4 zones",
     {{"Istituto di vigilanza", "0498765432", Image::TypeSia}, {"Dott.ssa Verdi", "3389876543", Image::TypeVoice}}},
    {"0000000003", "Villa Rossi", "Via dei Colli 3", "Vicenza", "0444 300300", "House, 8 zones, gate on output 2",
     {{"Luca Rossi", "3401112223", Image::TypeVoice},
      {"Anna Rossi", "3405556667", Image::TypeVoice},
      {"Vigilanza Berica", "0444123123", Image::TypeContactId},
      {"Vicino di casa", "0444300301", Image::TypeVoice}}},
};

// The device's configuration differs from every stored customer: a Load all shows it.
void FillDeviceImage(TConfigImage& image) {
    // Five entries, against the sample customers' two to four, plus codes, outputs, options,
    // events and message texts that the sample customers do not set.
    const TSampleEntry entries[] = {{"Centrale operativa", "0458999000", Image::TypeContactId},
                                    {"Titolare", "3479990001", Image::TypeVoice},
                                    {"Custode", "3479990002", Image::TypeVoice},
                                    {"Tecnico", "3479990003", Image::TypeVoice},
                                    {"Ufficio", "0458999111", Image::TypeVoice}};
    int n = 1;
    for (const TSampleEntry& e : entries) {
        image.SetEntryDescription(n, QString::fromLatin1(e.description));
        image.SetEntryNumber(n, QString::fromLatin1(e.number));
        image.SetEntryType(n, e.type);
        ++n;
    }
    image.SetEntryCustomerCode(1, "4321");
    image.SetInstallerCode("246810");
    image.SetUserCode("1357");
    // The function byte is a bit set: both mains failure and low battery drive output 1.
    image.SetOutputFunction(1, uint8_t(1u << Image::OutMainsFailure | 1u << Image::OutLowBattery));
    image.SetOutputOnTime(1, 30);
    image.SetOutputFunction(2, uint8_t(1u << Image::OutRemoteOnly));
    image.SetOutputOnTime(2, 5);
    image.SetOptionsWord(uint16_t(1u << Image::OptDialToneCheck | 1u << Image::OptCallConfirmation));
    image.SetEventNumbers(1, 0x3);
    image.SetEventNumbers(2, 0x1);
    // Every message first gets a numbered description; messages 1 and 2 are then renamed, and
    // these later calls win.
    for (int m = 1; m <= Image::MessageCount; ++m)
        image.SetMessageDescription(m, QStringLiteral("Messaggio %1").arg(m));
    image.SetMessageDescription(1, QStringLiteral("Allarme intrusione"));
    image.SetMessageDescription(2, QStringLiteral("Mancanza rete"));
}

// A few weeks of a communicator's life, oldest first: "CODE P1 P2" as the simulator reads them.
QByteArray EventLogRecords() {
    // Sixteen records for one day, repeated four times below, give 64 records after the comment
    // line.
    static const char* const kDay[] = {
        "20 22 20", // periodic test call
        "12 1 15",  // call answered
        "15 11 0",  // mains failure
        "20 11 0",  // mains restored
        "10 18 2",  // input alarm #2
        "12 1 15",  "12 2 22", // call answered, call failed
        "20 18 2",  // input restored #2
        "15 19 0",  "20 19 0", // line fault and restored
        "20 22 21", // remote programming
        "22 0 1",   // output switched by remote control #1
        "15 21 0",  "20 21 0", // low battery and restored
        "20 22 3",  // input alarms blocked #3
        "12 3 20",  // call not answered
    };
    QByteArray out = "# demonstration event log\n";
    for (int round = 0; round < 4; ++round)
        for (const char* record : kDay)
            out += QByteArray(record) + '\n';
    return out;
}

// A firmware file for the upgrade dialog, made as "talvo2 firmware pack" makes one: a plain
// program of 32 KB wrapped as the Talvo board section.
bool WriteDemoFirmware(const QString& path, QString& error, const TCatalogue* texts) {
    // The plain program is in Intel HEX. It opens with a type 4 record carrying address 0 and ends
    // with the end-of-file record.
    QList<QByteArray> plain{HexRecordLine(4, 0, QByteArray(2, '\0'))};
    const QByteArray pattern = "Talvo 2 demonstration firmware. ";
    // 0x8000 bytes in 16-byte data records, 2048 records in all. Each byte cycles through the
    // 32-character pattern, so byte 32 repeats byte 0.
    for (int at = 0; at < 0x8000; at += 16) {
        QByteArray data;
        for (int k = 0; k < 16; ++k)
            data.append(pattern[(at + k) % pattern.size()]);
        plain << HexRecordLine(0, at, data);
    }
    plain << ":00000001FF";
    QList<QByteArray> file;
    if (!PackFirmwareSection(file, Firmware::TalvoSection, plain, error))
        return false;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.join("\r\n") + "\r\n") < 0) {
        error = StoreWords(texts, kCannotWrite, {path, out.errorString()});
        return false;
    }
    return true;
}

bool WriteFile(const QString& path, const QByteArray& content, QString& error, const TCatalogue* texts) {
    QFile out(path);
    // Success needs both the open and a write of every byte. Otherwise the error names the path
    // and QFile's reason.
    if (out.open(QIODevice::WriteOnly) && out.write(content) == content.size())
        return true;
    error = StoreWords(texts, kCannotWrite, {path, out.errorString()});
    return false;
}

bool StoreSampleCustomers(const QString& dir, QString& error) {
    // A private application state, with its own catalogue and data module, pointed at the demo
    // folder, so that the customers go into that folder's database.
    TAppState state;
    state.ProgramDir = dir;
    state.Catalogue.LoadLanguage(state.LanguageDir(), QStringLiteral("English"));
    TModuloDati dm(state);
    BindCustomerTables(dm);
    for (const TSampleCustomer& c : kCustomers) {
        TConfigImage image;
        // Each sample starts as a fresh image with two catalogue texts as its defaults, and then
        // gets its account fields and its phonebook.
        InitConfigImage(image, state.LangText(29), state.LangText(30));
        image.SetCodice(QString::fromLatin1(c.code));
        image.SetNome(QString::fromLatin1(c.name));
        image.SetIndirizzo(QString::fromLatin1(c.address));
        image.SetComune(QString::fromLatin1(c.town));
        image.SetTelefono(QString::fromLatin1(c.phone));
        image.SetDescrImpianto(QString::fromLatin1(c.plant));
        int n = 1;
        for (const TSampleEntry& e : c.entries) {
            image.SetEntryDescription(n, QString::fromLatin1(e.description));
            image.SetEntryNumber(n, QString::fromLatin1(e.number));
            image.SetEntryType(n, e.type);
            ++n;
        }
        // Saved under its own code with no seen version. The first failure stops the loop and
        // reports its reason; the customers saved before it stay stored.
        const TSaveResult saved = SaveCustomer(dm, image, image.Codice(), std::nullopt, AskThrough(state.Ui));
        if (!saved) {
            error = saved.Reason();
            return false;
        }
    }
    return true;
}

} // namespace

QString DemoProgramDir() {
    // With no writable data location, the path falls back to the home folder's .local/share, and
    // the demo lives in a fixed subfolder of it.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return QDir(base).filePath("talvo2-demo");
}

bool PrepareDemoDir(const QString& dir, const QString& dataDir, QString& error, const TCatalogue* texts) {
    QDir target(dir);
    // The one choice a demonstration keeps from the last: its language.
    QString language;
    // The language is read before the folder is removed, and only from a folder that carries the
    // demo marker.
    if (target.exists() && QFileInfo::exists(target.filePath(DemoMarker))) {
        TSettings earlier;
        ReadDefaults(target.filePath("Language"), earlier);
        language = earlier.CurrentLanguage;
    }
    if (target.exists()) {
        const bool empty = target.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // A folder that has entries but no marker is never removed. An empty folder is removed,
        // like any marked one.
        if (!empty && !QFileInfo::exists(target.filePath(DemoMarker))) {
            error = StoreWords(texts, {767, "%1 exists and is not a demonstration folder; it is left alone."}, {dir});
            return false;
        }
        if (!target.removeRecursively()) {
            error = StoreWords(texts, {768, "The folder %1 cannot be replaced."}, {dir});
            return false;
        }
    }
    // mkpath makes the folder itself and its Demo subfolder, where the simulator's log and flash
    // output go.
    if (!QDir().mkpath(target.filePath("Demo"))) {
        error = StoreWords(texts, StoreText::CannotMakeFolder, {dir});
        return false;
    }
    // The marker is written first, so the next start recognizes and replaces this folder even if a
    // step below fails.
    if (!WriteFile(target.filePath(DemoMarker), "Talvo 2 Console demonstration: this folder is made afresh at every start.\n",
                   error, texts))
        return false;
    if (!SeedProgramDir(dir, dataDir, &error, texts))
        return false;
    const QString languages = target.filePath("Language");
    // The remembered language is restored only when it passes IsLanguageName and the freshly
    // seeded folder has a subfolder for it.
    if (IsLanguageName(language) && QFileInfo(QDir(languages).filePath(language)).isDir()) {
        TSettings settings;
        ReadDefaults(languages, settings);
        settings.CurrentLanguage = language;
        if (!WriteDefaults(languages, settings, 2)) {
            error = SettingsUnwritable(languages, texts);
            return false;
        }
    }
    if (!CreateDatabase(dir, nullptr, &error, texts) || !StoreSampleCustomers(dir, error))
        return false;

    TConfigImage device;
    // The device image takes fixed English default texts rather than the catalogue's.
    InitConfigImage(device, QStringLiteral("Number"), QStringLiteral("Message"));
    FillDeviceImage(device);
    // Stops at the first file that fails, leaving its reason in error.
    return WriteImageFile(target.filePath(DemoDeviceImage), device, error) &&
           WriteFile(target.filePath(DemoEventLog), EventLogRecords(), error, texts) &&
           WriteDemoFirmware(target.filePath(DemoFirmware), error, texts);
}

TDemoDevice::~TDemoDevice() {
    Stop();
}

bool TDemoDevice::Start(const QString& simProgram, const QString& dir, QString& error, const TCatalogue* texts) {
    const QDir target(dir);
    // Taken in the parent, so that the child can compare its own parent with it after the fork.
    const pid_t console = ::getpid();
    // In the child, before the simulator runs: it is ended when the console ends, even by
    // SIGKILL; a console that died in between already is not waited for.
    process_.setChildProcessModifier([console] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != console)
            ::_exit(1);
    });
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error goes to the log file that Start's failure message names. Standard output
    // stays a pipe for the device line.
    process_.setStandardErrorFile(target.filePath("Demo/simulator.log"));
    process_.start(simProgram, {"--image", target.filePath(DemoDeviceImage), "--log-records",
                                target.filePath(DemoEventLog), "--flash-out", target.filePath("Demo/flashed.bin"),
                                "--pace"});
    // Allows 5 s for starting, and 5 s for each chunk of output below.
    if (!process_.waitForStarted(5000)) {
        error = StoreWords(texts, {769, "The simulator %1 cannot be started: %2"}, {simProgram, process_.errorString()});
        return false;
    }
    QByteArray line;
    // Output is gathered until a newline arrives or 5 s pass with nothing new; the first line has
    // to name the device.
    while (!line.contains('\n') && process_.waitForReadyRead(5000))
        line += process_.readAllStandardOutput();
    if (!line.startsWith("device: ")) {
        Stop();
        error = StoreWords(texts, {770, "The simulator %1 did not start (its messages are in %2)."},
                           {simProgram, target.filePath("Demo/simulator.log")});
        return false;
    }
    // Skips the 8 characters of "device: " and keeps the rest of the first line, trimmed: "device:
    // abc\n" gives "abc".
    device_ = QString::fromLocal8Bit(line.mid(8, line.indexOf('\n') - 8)).trimmed();

    const QString languages = target.filePath("Language");
    TSettings settings;
    ReadDefaults(languages, settings);
    // The settings select the demo port, and the override binds that port to the simulator's
    // device, so the console talks to the simulator.
    settings.ComPort = uint8_t(DemoPort);
    if (!WritePortOverride(languages, DemoPort, device_) || !WriteDefaults(languages, settings, 0)) {
        error = SettingsUnwritable(languages, texts);
        // Stops the simulator on failure, as the earlier failure does, so a failed Start leaves no
        // process running.
        Stop();
        return false;
    }
    return true;
}

void TDemoDevice::Stop() {
    // Does nothing when no process runs, so Stop can be called more than once, and again from the
    // destructor.
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // Sends SIGTERM first. If the process has not exited after 3 s, it is killed and waited for up
    // to 3 s more.
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

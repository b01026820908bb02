// The simulator as the console sees it: through its pseudo-terminal, frame by frame.
#include "ConfigImage.h"
#include "SimHarness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct TTable {
    uint16_t number;
    int recordSize;
    int records;
};

// The device's tables as the console's table map names them.
std::vector<TTable> ConfigTables() {
    std::vector<TTable> t = {{101, 20, 11}, {112, 20, 11}, {123, 20, 10}, {141, 1, 32}, {181, 5, 32},
                             {410, 1, 1},   {419, 1, 1},   {420, 1, 1},   {429, 1, 1},  {300, 2, 1},
                             {320, 1, 1},   {321, 1, 1},   {322, 1, 1},   {323, 1, 1},  {400, 1, 1},
                             {500, 1, 1},   {250, 6, 2}};
    const int numbers[16] = {611, 651, 612, 652, 613, 653, 614, 654, 615, 655, 616, 656, 617, 657, 618, 619};
    for (int k = 0; k < 16; ++k)
        t.push_back({uint16_t(numbers[k]), 4, 1});
    for (int row = 1; row <= 3; ++row)
        for (int k = 0; k < 15; ++k)
            t.push_back({uint16_t(numbers[k] + 10 * row), row == 3 ? 2 : 3, 1});
    return t;
}

std::vector<TTable> AllTables() {
    std::vector<TTable> t = ConfigTables();
    t.push_back({1, 3, 256});
    t.push_back({2, 1, 1});
    for (int n = 501; n <= 508; ++n)
        t.push_back({uint16_t(n), 1, 1});
    return t;
}

struct TInfo {
    bool ok = false;
    uint16_t address = 0;
    int recordSize = 0;
};

TInfo Info(TSimHarness& sim, uint16_t table) {
    const TReply r = sim.Transact(TableInfoRequest(table));
    TInfo info;
    info.ok = r.Valid() && r.code == 0x8009 && r.payload.size() >= 6;
    if (info.ok) {
        info.address = uint16_t(uint8_t(r.payload[3]) * 256 + uint8_t(r.payload[4]));
        info.recordSize = uint8_t(r.payload[5]);
    }
    return info;
}

// Reads a table the way the console does: information, then blocks of at most 255 bytes.
QByteArray ReadWhole(TSimHarness& sim, const TTable& t) {
    const TInfo info = Info(sim, t.number);
    if (!info.ok)
        return "no info";
    QByteArray data;
    const int total = info.recordSize * t.records;
    for (int done = 0; done < total; done += 255) {
        const int n = std::min(255, total - done);
        const TReply r = sim.Transact(ReadRequest(uint16_t(info.address + done), uint8_t(n)));
        if (!r.Valid() || r.code != 0x800B || r.payload.size() != n + 2)
            return "bad read";
        data += r.payload.mid(2);
    }
    return data;
}

bool WriteWhole(TSimHarness& sim, const TTable& t, const QByteArray& data) {
    const TInfo info = Info(sim, t.number);
    if (!info.ok)
        return false;
    const TReply r = sim.Transact(WriteRequest(info.address, data));
    return r.Valid() && r.code == 0x8004;
}


bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Image offsets that the configuration tables carry.
std::set<int> ConfigOffsets() {
    std::set<int> s;
    for (int e = 0; e < 32; ++e)
        for (int i = 51; i < 77; ++i)
            s.insert(77 * e + i);
    for (int o = 2464; o < 2480; ++o) // access codes, outputs
        s.insert(o);
    for (int k = 0; k < 16; ++k)
        for (int i = 0; i < (k == 15 ? 4 : 12); ++i)
            s.insert(2480 + 12 * k + i);
    for (int o = 2672; o < 2680; ++o) // options, not the message descriptions
        s.insert(o);
    return s;
}

} // namespace

TEST(Simulator, TableInformationExampleAndLayout) {
    TSimHarness sim;
    ASSERT_TRUE(sim.Started());
    const TReply r = sim.Transact(QByteArray::fromHex("7E000680080065"
                                                      "00F37F"));
    ASSERT_TRUE(r.Valid());
    EXPECT_EQ(r.code, 0x8009);
    ASSERT_EQ(r.payload.size(), 6);
    EXPECT_EQ(uint8_t(r.payload[5]), 20);
    EXPECT_EQ(uint8_t(r.payload[3]) * 256 + uint8_t(r.payload[4]), 0x0100);

    // Every table answers the record size of the table map, and no two tables share memory
    // (nor with the address of the firmware-upgrade command).
    std::vector<std::pair<int, int>> ranges{{0x05E3, 0x05E7}};
    for (const TTable& t : AllTables()) {
        const TInfo info = Info(sim, t.number);
        ASSERT_TRUE(info.ok) << t.number;
        EXPECT_EQ(info.recordSize, t.recordSize) << t.number;
        const int from = info.address, to = info.address + t.recordSize * t.records;
        EXPECT_LE(to, 0x10000) << t.number;
        for (const auto& [a, b] : ranges)
            EXPECT_TRUE(to <= a || from >= b) << "table " << t.number << " overlaps " << a;
        ranges.push_back({from, to});
    }

    // A table the device does not know is described as nothing at address 0.
    const TInfo unknown = Info(sim, 9999);
    EXPECT_TRUE(unknown.ok);
    EXPECT_EQ(unknown.recordSize, 0);
    EXPECT_EQ(unknown.address, 0);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(Simulator, WriteThenReadRoundTripsAcrossReopen) {
    TSimHarness sim;
    ASSERT_TRUE(sim.Started());
    // The escaping example: one byte 0x7D to address 0x007E, as it stands on the line.
    EXPECT_EQ(sim.Exchange(QByteArray::fromHex("7E0007800C007D017D00018E7F")),
              QByteArray::fromHex("7E00048004008"
                                  "87F"));
    EXPECT_EQ(sim.Transact(ReadRequest(0x007E, 1)).payload, QByteArray::fromHex("007E7D"));

    // Marker values in data, addresses and checksums survive both ways; the console closing
    // and reopening its port in between changes nothing.
    const TTable phonebook{101, 20, 11};
    QByteArray data;
    for (int i = 0; i < 220; ++i)
        data.append(char(0x7D + i % 3 + (i % 7 == 0 ? 0x40 : 0)));
    ASSERT_TRUE(WriteWhole(sim, phonebook, data));
    sim.Reopen();
    EXPECT_EQ(ReadWhole(sim, phonebook), data);
    // A read of 0 bytes answers just the address.
    EXPECT_EQ(sim.Transact(ReadRequest(0x0100, 0)).payload, QByteArray::fromHex("0100"));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(Simulator, ExclusiveModeEndsWhenTheConsoleClosesThePort) {
    // The console opens its port exclusively. On a pseudo-terminal that mode would outlive
    // the close and lock every later open out (for anyone but root).
    TSimHarness sim;
    ASSERT_TRUE(sim.Started());
    const QByteArray path = sim.Device().toLocal8Bit();
    const auto exclusive = [&]() {
        const int fd = open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int on = -1;
        ioctl(fd, TIOCGEXCL, &on);
        close(fd);
        return on;
    };
    for (bool traffic : {false, true}) {
        const int fd = open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
        if (traffic)
            sim.Transact(TableInfoRequest(101));
        close(fd);
        QElapsedTimer timer;
        timer.start();
        while (exclusive() != 0 && timer.elapsed() < 2000)
            usleep(2000);
        EXPECT_EQ(exclusive(), 0) << "traffic " << traffic;
    }
}

TEST(Simulator, PacedLineCarriesTheSameFrames) {
    // Only the timing changes; how long it takes is the benchmarks' business.
    TSimHarness sim({"--pace", "--latency", "2"});
    ASSERT_TRUE(sim.Started());
    const QByteArray data(255, char(0x7E));
    ASSERT_TRUE(WriteWhole(sim, {1, 3, 85}, data));
    EXPECT_EQ(ReadWhole(sim, {1, 3, 85}), data);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(Simulator, DamagedAndForeignRequestsGetNoReply) {
    TSimHarness sim;
    ASSERT_TRUE(sim.Started());
    const QByteArray good = TableInfoRequest(101);
    const QByteArray goodReply = sim.Exchange(good);
    ASSERT_TRUE(ParseReply(goodReply).Valid());

    const QByteArray damaged[] = {
        QByteArray::fromHex("7E00068008006500F47F"),       // checksum off by one
        QByteArray::fromHex("7E00078008006500F37F"),       // length field wrong
        QByteArray::fromHex("7E000680087D0500657F"),       // escape of an unknown value
        QByteArray::fromHex("7E00047F"),                   // too short
        EncodeFrame(0x8001, QByteArray::fromHex("0065")), // a code the device does not know
        EncodeFrame(0x800A, QByteArray::fromHex("0100")), // read without a count
        QByteArray::fromHex("7F"),                         // an end marker alone
        QByteArray::fromHex("7E0006800800"),               // a frame cut off by the next start
    };
    QByteArray all;
    for (const QByteArray& d : damaged)
        all += d;
    sim.Send(all + good);
    QByteArray received = sim.ReadFrame();
    received += sim.ReadFor(150);
    EXPECT_EQ(received, goodReply);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(Simulator, ImageLoadsIntoTablesAndDumpsBack) {
    QTemporaryDir dir;
    TConfigImage source;
    std::mt19937 rng(7);
    for (auto& b : source.bytes)
        b = uint8_t(rng());
    const char hex[] = "0123456789ABCDEF";
    for (int n = 1; n <= 32; ++n)
        for (int i = 0; i < 5; ++i)
            source.bytes[TConfigImage::EntryOffset(n) + 72 + i] = uint8_t(hex[rng() % 16]);
    source.SetEntryCustomerCode(1, "12ab "); // lower case and a space: converted on the way
    const QString imageFile = dir.filePath("in.tv2"), dumpA = dir.filePath("a.tv2"),
                  dumpB = dir.filePath("b.tv2"), dumpDefault = dir.filePath("default.tv2");
    ASSERT_TRUE(
        WriteFileBytes(imageFile, QByteArray(reinterpret_cast<const char*>(source.data()), Image::Size)));

    TSimHarness a({"--image", imageFile, "--dump", dumpA});
    TSimHarness b({"--dump", dumpB});
    TSimHarness fresh({"--dump", dumpDefault});
    ASSERT_TRUE(a.Started() && b.Started() && fresh.Started());

    // The tables hold the image's bytes in the console's layout; codes as digit values.
    QByteArray numbers;
    for (int n = 1; n <= 11; ++n)
        numbers += source.Section(TConfigImage::EntryOffset(n) + 51, 20);
    EXPECT_EQ(ReadWhole(a, {101, 20, 11}), numbers);
    EXPECT_EQ(ReadWhole(a, {181, 5, 32}).left(5), QByteArray::fromHex("01020A0B00"));
    EXPECT_EQ(ReadWhole(a, {300, 2, 1}), source.Section(2672, 2));

    // Copying every configuration table from one device to the other, as Load all and then
    // Send all do, makes the two dumps equal.
    for (const TTable& t : ConfigTables())
        ASSERT_TRUE(WriteWhole(b, t, ReadWhole(a, t))) << t.number;
    EXPECT_EQ(a.StopWithSignal(), 0);
    EXPECT_EQ(b.Stop(), 0);
    EXPECT_EQ(fresh.Stop(), 0);

    const QByteArray dumped = ReadAll(dumpA), base = ReadAll(dumpDefault);
    ASSERT_EQ(dumped.size(), Image::Size);
    ASSERT_EQ(base.size(), Image::Size);
    EXPECT_EQ(ReadAll(dumpB), dumped);
    source.SetEntryCustomerCode(1, "12AB0");
    const std::set<int> config = ConfigOffsets();
    for (int o = 0; o < Image::Size; ++o)
        ASSERT_EQ(uint8_t(dumped[o]), config.count(o) ? source.bytes[o] : uint8_t(base[o])) << "offset " << o;

    // The factory device holds a new customer's configuration.
    TConfigImage factory;
    std::memcpy(factory.data(), base.constData(), Image::Size);
    EXPECT_EQ(factory.EntryNumber(1), QString());
    EXPECT_EQ(factory.EntryCustomerCode(32), QByteArray("00000"));
    EXPECT_EQ(factory.InstallerCode(), QString(Image::FactoryInstallerCode));
    EXPECT_EQ(factory.EventContactId(15), QStringLiteral("6AA"));
    EXPECT_EQ(factory.EventSia(1), QByteArray("UX"));
}

TEST(Simulator, EventLogAndVoiceMessages) {
    QTemporaryDir dir;
    const QString log = dir.filePath("log.txt");
    ASSERT_TRUE(WriteFileBytes(log, "0x0C 1 2\n# a comment\n\n5: 12 3 4\n 13, 5, 6\n"));
    {
        TSimHarness sim({"--log-records", log});
        ASSERT_TRUE(sim.Started());
        QByteArray expected(768, '\0');
        expected.replace(0, 3, QByteArray::fromHex("0C0102"));
        expected.replace(15, 6, QByteArray::fromHex("0C03040D0506"));
        EXPECT_EQ(ReadWhole(sim, {1, 3, 256}), expected);
        EXPECT_EQ(ReadWhole(sim, {2, 1, 1}), QByteArray(1, 7)); // the slot after the last record
        // Play answers the message's length under the layout (32 s, then 8 s under layout 2);
        // record and stop are acknowledged.
        EXPECT_EQ(ReadWhole(sim, {501, 1, 1}), QByteArray(1, 32));
        EXPECT_EQ(ReadWhole(sim, {503, 1, 1}), QByteArray(1, 0));
        ASSERT_TRUE(WriteWhole(sim, {500, 1, 1}, QByteArray(1, 2)));
        EXPECT_EQ(ReadWhole(sim, {502, 1, 1}), QByteArray(1, 8));
        EXPECT_TRUE(WriteWhole(sim, {502, 1, 1}, QByteArray(1, 0x55)));
        EXPECT_TRUE(Info(sim, 502).ok);
        EXPECT_EQ(sim.Stop(), 0);
    }
    TSimHarness sim({"--log-records", log, "--log-next", "255", "--play-seconds", "12"});
    ASSERT_TRUE(sim.Started());
    EXPECT_EQ(ReadWhole(sim, {2, 1, 1}), QByteArray(1, char(255)));
    EXPECT_EQ(ReadWhole(sim, {507, 1, 1}), QByteArray(1, 12));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(Simulator, FaultsDoWhatTheySay) {
    TSimHarness clean;
    ASSERT_TRUE(clean.Started());
    const QByteArray request = TableInfoRequest(101);
    const TReply good = clean.Transact(request);
    ASSERT_TRUE(good.Valid());

    {
        TSimHarness sim({"--fault", "corrupt"});
        ASSERT_TRUE(sim.Started());
        const TReply r = sim.Transact(request);
        EXPECT_TRUE(r.framed && r.lengthOk);
        EXPECT_FALSE(r.checksumOk);
        ASSERT_EQ(r.body.size(), good.body.size());
        int differing = 0;
        for (int i = 0; i < r.body.size(); ++i)
            differing += r.body[i] != good.body[i];
        EXPECT_EQ(differing, 1);
        EXPECT_EQ(r.body.left(4), good.body.left(4)); // length and code untouched
        // A reply without payload has its checksum corrupted instead.
        const TReply ack = sim.Transact(WriteRequest(0x7000, "x"));
        EXPECT_TRUE(ack.framed && ack.lengthOk && !ack.checksumOk);
    }
    {
        TSimHarness sim({"--fault", "wrong-code=always"});
        ASSERT_TRUE(sim.Started());
        const TReply r = sim.Transact(request);
        EXPECT_TRUE(r.Valid());
        EXPECT_NE(r.code, 0x8009);
        EXPECT_EQ(r.payload, good.payload);
    }
    {
        TSimHarness sim({"--fault", "truncate"});
        ASSERT_TRUE(sim.Started());
        const TReply r = sim.Transact(request);
        EXPECT_TRUE(r.framed);
        EXPECT_LT(r.body.size(), good.body.size());
        EXPECT_GE(r.body.size(), 6);
        EXPECT_FALSE(r.lengthOk);
    }
    {
        TSimHarness sim({"--fault", "garbage"});
        ASSERT_TRUE(sim.Started());
        const QByteArray wire = sim.Exchange(request);
        const int start = int(wire.indexOf(char(0x7E)));
        ASSERT_GT(start, 0);
        EXPECT_EQ(wire.left(start).indexOf(char(0x7F)), -1);
        EXPECT_EQ(wire.mid(start), EncodeFrame(0x8009, good.payload)); // the reply itself is intact
    }
    {
        // A dropped request is answered when the console repeats it.
        TSimHarness sim({"--fault", "drop"});
        ASSERT_TRUE(sim.Started());
        sim.Send(request);
        EXPECT_TRUE(sim.ReadFor(200).isEmpty());
        EXPECT_EQ(sim.Transact(request).body, good.body);
    }
    {
        // A "once" fault strikes only a request's first attempt.
        TSimHarness sim({"--fault", "corrupt=once"});
        ASSERT_TRUE(sim.Started());
        EXPECT_FALSE(sim.Transact(request).Valid());
        EXPECT_EQ(sim.Transact(request).body, good.body);
        EXPECT_FALSE(sim.Transact(TableInfoRequest(112)).Valid());
    }
    {
        // Faults confined to one table leave the others alone; silent never answers again.
        TSimHarness sim({"--fault", "silent", "--fault-table", "181"});
        ASSERT_TRUE(sim.Started());
        for (int attempt = 0; attempt < 2; ++attempt) {
            sim.Send(TableInfoRequest(181));
            EXPECT_TRUE(sim.ReadFor(150).isEmpty());
            EXPECT_EQ(sim.Transact(request).body, good.body);
        }
        EXPECT_TRUE(sim.Transact(ReadRequest(0x0100, 4)).Valid());
    }
    {
        // A cut line: from the first request for the table on, nothing is answered at all.
        TSimHarness sim({"--fault", "cut", "--fault-table", "181"});
        ASSERT_TRUE(sim.Started());
        EXPECT_EQ(sim.Transact(request).body, good.body);
        sim.Send(TableInfoRequest(181));
        EXPECT_TRUE(sim.ReadFor(150).isEmpty());
        for (const QByteArray& other : {request, ReadRequest(0x0100, 4)}) {
            sim.Send(other);
            EXPECT_TRUE(sim.ReadFor(150).isEmpty());
        }
    }
    {
        // A late reply, then the answer to the repeat sent meanwhile, at the gap asked for.
        TSimHarness sim({"--fault", "late=once", "--late-ms", "150", "--repeat-gap-ms", "120"});
        ASSERT_TRUE(sim.Started());
        sim.Send(request);
        EXPECT_TRUE(sim.ReadFor(60).isEmpty());
        sim.Send(request);
        EXPECT_EQ(ParseReply(sim.ReadFrame(1000)).body, good.body);
        EXPECT_TRUE(sim.ReadFor(60).isEmpty()) << "the repeat's answer waits for the gap";
        EXPECT_EQ(ParseReply(sim.ReadFrame(1000)).body, good.body);
    }
    {
        // A duplicated reply comes again after the gap, and the device serves on meanwhile:
        // the answer to the next request comes before the copy.
        TSimHarness sim({"--dup", "always", "--dup-gap-ms", "250"});
        ASSERT_TRUE(sim.Started());
        sim.Send(request);
        EXPECT_EQ(ParseReply(sim.ReadFrame(1000)).body, good.body);
        const QByteArray next = ReadRequest(0x0100, 4);
        const TReply answer = sim.Transact(next);
        EXPECT_TRUE(answer.Valid());
        EXPECT_EQ(answer.code, 0x800B);
        const QByteArray copies = sim.ReadFor(600);
        EXPECT_EQ(copies, EncodeFrame(0x8009, good.payload) + EncodeFrame(0x800B, answer.payload));
    }
}

TEST(Simulator, FaultDiceFollowTheSeed) {
    auto pattern = [](const QString& seed) {
        TSimHarness sim({"--fault", "corrupt=0.5", "--seed", seed});
        QString struck;
        for (int i = 0; i < 24; ++i)
            struck += sim.Transact(ReadRequest(uint16_t(0x0100 + i), 8)).Valid() ? '.' : 'x';
        return struck;
    };
    const QString first = pattern("42");
    EXPECT_EQ(pattern("42"), first);
    EXPECT_TRUE(first.contains('x') && first.contains('.')) << first.toStdString();
}

TEST(Simulator, UpgradeEntryIsAcceptedWithoutReplyAndTraced) {
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace.txt");
    TSimHarness sim({"--trace", trace});
    ASSERT_TRUE(sim.Started());
    EXPECT_TRUE(sim.Transact(TableInfoRequest(101)).Valid());
    const QByteArray entry = QByteArray::fromHex("7E000A800C05E3CF03946803"
                                                 "4C7F");
    ASSERT_EQ(entry, EncodeFrame(0x800C, QByteArray::fromHex("05E3CF039468")));
    sim.Send(entry);
    EXPECT_TRUE(sim.ReadFor(300).isEmpty());
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_TRUE(sim.Stderr().contains("firmware-upgrade entry"));

    const QList<QByteArray> lines = ReadAll(trace).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "C> 7E 00 06 80 08 00 65 00 F3 7F");
    EXPECT_TRUE(lines[1].startsWith("D> 7E 00 0A 80 09 00 65"));
    EXPECT_EQ(lines[2], "C> 7E 00 0A 80 0C 05 E3 CF 03 94 68 03 4C 7F");
}

TEST(Simulator, BadOptionsAreRefusedWithStatus2) {
    const QStringList cases[] = {
        {"--fault", "flaky"},
        {"--fault", "drop=1.5"},
        {"--latency", "soon"},
        {"--log-next", "256"},
        {"--image", "/nonexistent/x.tv2"},
        {"--pace=1"},
        {"stray"},
        {"--seed"},
        {"--dump", "/nonexistent/dir/out.tv2"},
    };
    for (const QStringList& args : cases) {
        QProcess p;
        p.start(SimProgram(), args);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(5000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << args.join(' ').toStdString();
    }
    QTemporaryDir dir;
    const QString shortImage = dir.filePath("short.tv2"), badLog = dir.filePath("log.txt");
    ASSERT_TRUE(WriteFileBytes(shortImage, QByteArray(100, 0)));
    ASSERT_TRUE(WriteFileBytes(badLog, "1 2\n"));
    for (const QStringList& args :
         {QStringList{"--image", shortImage}, QStringList{"--log-records", badLog}}) {
        QProcess p;
        p.start(SimProgram(), args);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), 2);
    }
}

TEST(Simulator, ServesWhenStartedInTheBackgroundOfAScript) {
    // "talvo2-sim ... &" in a script reads /dev/null: its end is no request to stop.
    TSimHarness sim({}, QProcess::nullDevice());
    ASSERT_TRUE(sim.Started());
    const TReply r = sim.Transact(TableInfoRequest(101));
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(sim.StopWithSignal(), 0);
}

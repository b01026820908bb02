#include "Options.h"

namespace {

struct TFaultName {
    const char* name;
    FaultKind kind;
};
constexpr TFaultName kFaultNames[] = {
    {"silent", FaultKind::Silent},
    {"cut", FaultKind::Cut},
    {"drop", FaultKind::Drop},
    {"corrupt", FaultKind::Corrupt},
    {"truncate", FaultKind::Truncate},
    {"wrong-code", FaultKind::WrongCode},
    {"garbage", FaultKind::Garbage},
    {"late", FaultKind::Late},
    {"nak", FaultKind::Nak},
    {"dup", FaultKind::Dup},
};

bool ParseInt(const QString& text, qint64 lo, qint64 hi, qint64& out) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 0); // decimal, or 0x hexadecimal
    if (!ok || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool ParseFault(const QString& text, TFaultSpec& spec, QString& error) {
    const int eq = text.indexOf('=');
    const QString name = eq < 0 ? text : text.left(eq);
    const QString value = eq < 0 ? QStringLiteral("always") : text.mid(eq + 1);
    bool known = false;
    for (const auto& f : kFaultNames)
        if (name == QLatin1String(f.name)) {
            spec.Kind = f.kind;
            known = true;
        }
    if (!known) {
        error = QStringLiteral("unknown fault \"%1\" (silent, cut, drop, corrupt, truncate, wrong-code, garbage, "
                               "late, nak, dup)")
                    .arg(name);
        return false;
    }
    if (value == "always") {
        spec.Probability = 1.0;
    } else if (value == "once") {
        spec.Probability = 1.0;
        spec.Once = true;
    } else {
        bool ok = false;
        const double p = value.toDouble(&ok);
        if (!ok || !(p >= 0.0 && p <= 1.0)) {
            error = QStringLiteral("fault %1: \"%2\" is not a probability 0..1, \"always\" or \"once\"")
                        .arg(name, value);
            return false;
        }
        spec.Probability = p;
    }
    return true;
}

// "MS" or "LO-HI" milliseconds, 0..60000.
bool ParseGap(const QString& text, int& lo, int& hi) {
    const QStringList parts = text.split('-');
    if (parts.size() > 2)
        return false;
    qint64 a = 0, b = 0;
    if (!ParseInt(parts[0], 0, 60000, a) || !ParseInt(parts.back(), 0, 60000, b) || a > b)
        return false;
    lo = int(a);
    hi = int(b);
    return true;
}

// "B-P": block 0..7 of page 0..31.
bool ParseBlockOfPage(const QString& text, int& block, int& page) {
    const QStringList parts = text.split('-');
    bool okBlock = false, okPage = false;
    if (parts.size() != 2)
        return false;
    block = parts[0].toInt(&okBlock);
    page = parts[1].toInt(&okPage);
    return okBlock && okPage && block >= 0 && block <= 7 && page >= 0 && page <= 31;
}

} // namespace

QString FaultName(FaultKind kind) {
    for (const auto& f : kFaultNames)
        if (f.kind == kind)
            return QLatin1String(f.name);
    return QStringLiteral("?");
}

bool ParseOptions(const QStringList& args, TSimOptions& o, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        std::optional<QString> inlineValue;
        if (name.startsWith("--") && name.contains('=')) {
            const int eq = name.indexOf('=');
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
        }
        auto flag = [&]() {
            if (inlineValue) {
                error = QStringLiteral("%1 takes no value").arg(name);
                return false;
            }
            return true;
        };
        QString value;
        auto take = [&]() {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            value = args[++i];
            return true;
        };
        auto number = [&](qint64 lo, qint64 hi, qint64& out) {
            if (!take())
                return false;
            if (!ParseInt(value, lo, hi, out)) {
                error = QStringLiteral("%1: \"%2\" is not a whole number %3..%4")
                            .arg(name, value)
                            .arg(lo)
                            .arg(hi);
                return false;
            }
            return true;
        };
        qint64 n = 0;
        bool ok = true;
        if (name == "--help" || name == "-h") {
            ok = flag();
            o.Help = true;
        } else if (name == "--image") {
            ok = take();
            o.ImageFile = value;
        } else if (name == "--dump") {
            ok = take();
            o.DumpFile = value;
        } else if (name == "--log-records") {
            ok = take();
            o.LogRecordsFile = value;
        } else if (name == "--log-next") {
            if ((ok = number(0, 255, n)))
                o.LogNext = int(n);
        } else if (name == "--play-seconds") {
            if ((ok = number(0, 255, n)))
                o.PlaySeconds = int(n);
        } else if (name == "--pace") {
            ok = flag();
            o.Pace = true;
        } else if (name == "--latency") {
            if ((ok = number(0, 60000, n)))
                o.LatencyMs = int(n);
        } else if (name == "--late-ms") {
            if ((ok = number(0, 600000, n)))
                o.LateMs = int(n);
        } else if (name == "--repeat-gap-ms") {
            if ((ok = number(0, 600000, n)))
                o.RepeatGapMs = int(n);
        } else if (name == "--fault") {
            TFaultSpec spec;
            if ((ok = take() && ParseFault(value, spec, error)))
                o.Faults.push_back(spec);
        } else if (name == "--dup") {
            // Short for --fault dup=P.
            TFaultSpec spec;
            if ((ok = take() && ParseFault(QStringLiteral("dup=") + value, spec, error)))
                o.Faults.push_back(spec);
        } else if (name == "--dup-gap-ms") {
            if ((ok = take()) && !ParseGap(value, o.DupGapMinMs, o.DupGapMaxMs)) {
                error = QStringLiteral("%1: \"%2\" is not MS or LO-HI (0..60000)").arg(name, value);
                ok = false;
            }
        } else if (name == "--fault-table") {
            if ((ok = number(0, 65535, n)))
                o.FaultTable = uint16_t(n);
        } else if (name == "--seed") {
            if ((ok = number(0, 0xFFFFFFFFLL, n)))
                o.Seed = uint32_t(n);
        } else if (name == "--trace") {
            ok = take();
            o.TraceFile = value;
        } else if (name == "--verbose" || name == "-v") {
            ok = flag();
            o.Verbose = true;
        } else if (name == "--ignore-stdin") {
            ok = flag();
            o.IgnoreStdin = true;
        } else if (name == "--flash-out") {
            ok = take();
            o.FlashOut = value;
        } else if (name == "--ping-from") {
            if ((ok = number(1, 1000000, n)))
                o.PingFrom = int(n);
        } else if (name == "--nak-block" || name == "--silent-block") {
            int block = -1, page = -1;
            if ((ok = take() && ParseBlockOfPage(value, block, page))) {
                (name == "--nak-block" ? o.NakBlock : o.SilentBlock) = block;
                (name == "--nak-block" ? o.NakPage : o.SilentPage) = page;
            } else if (error.isEmpty()) {
                error =
                    QStringLiteral("%1: \"%2\" is not BLOCK-PAGE (block 0..7, page 0..31)").arg(name, value);
            }
        } else {
            error = name.startsWith('-') ? QStringLiteral("unknown option %1").arg(name)
                                         : QStringLiteral("unexpected argument \"%1\"").arg(name);
            return false;
        }
        if (!ok)
            return false;
        if (value.isEmpty() && (name == "--image" || name == "--dump" || name == "--log-records" ||
                                name == "--trace" || name == "--flash-out")) {
            error = QStringLiteral("%1 needs a file name").arg(name);
            return false;
        }
    }
    return true;
}

QString UsageText() {
    return QStringLiteral(
        "usage: talvo2-sim [OPTIONS]\n"
        "\n"
        "Simulates the communicator on a pseudo-terminal. The first line on stdout is\n"
        "\"device: /dev/pts/N\"; point the console at that device. Serves until SIGTERM,\n"
        "SIGINT or the end of stdin (a pipe or a terminal; /dev/null or a file is not\n"
        "watched, so \"talvo2-sim &\" in a script keeps serving).\n"
        "\n"
        "memory:\n"
        "  --image FILE          configuration tables from a .tv2 image (else factory defaults)\n"
        "  --dump FILE           write the configuration tables as a .tv2 image at exit\n"
        "  --log-records FILE    event log records, one per line: [SLOT:] CODE P1 P2\n"
        "                        (decimal or 0x hex; lines without SLOT fill the next slot;\n"
        "                        empty lines and lines starting with # are skipped)\n"
        "  --log-next P          event log slot written next, 0..255 (255 = no position);\n"
        "                        default: the slot after the last record of the file, else 0\n"
        "  --play-seconds S      playing time answered to a play command, 0..255\n"
        "                        (default: the message's length under the message layout)\n"
        "\n"
        "line:\n"
        "  --pace                time every byte as 115200 bit/s 8N1 would (86.8 us a byte)\n"
        "  --latency MS          wait MS milliseconds before every reply\n"
        "  --trace FILE          every frame in both directions as hex, one a line:\n"
        "                        \"C> \" console to device, \"D> \" device to console,\n"
        "                        \"  # ...\" notes why a frame was ignored\n"
        "\n"
        "faults (each may be given several times):\n"
        "  --fault KIND[=P]      P = probability 0..1, \"always\" (the default) or \"once\"\n"
        "                        (only a request's first attempt; its repeat goes through)\n"
        "      silent            once it strikes, the device never answers again (with\n"
        "                        --fault-table: never again for that table)\n"
        "      cut               the line goes dead where it strikes: no reply to anything\n"
        "                        after it, whatever --fault-table says (a pulled cable)\n"
        "      drop              the request is ignored; its repeat is always answered\n"
        "      corrupt           one payload byte of the reply is changed (the checksum byte\n"
        "                        when the reply has no payload)\n"
        "      truncate          the reply loses its tail; the end marker is still sent\n"
        "      wrong-code        the reply carries another reply's code\n"
        "      garbage           1..16 noise bytes (never a marker) before the reply\n"
        "      late              the reply comes after --late-ms MS (default 8000); the\n"
        "                        repeat of the request is answered too, --repeat-gap-ms MS\n"
        "                        (default 0) after the late reply\n"
        "      nak               the boot loader answers with status 0xAA\n"
        "      dup               the reply is sent a second time, --dup-gap-ms later,\n"
        "                        while the device goes on serving (a line echo)\n"
        "  --dup P               short for --fault dup=P\n"
        "  --dup-gap-ms MS       gap before a duplicated reply: MS or LO-HI, drawn for\n"
        "                        every duplicate (default 5-100)\n"
        "  --fault-table T       faults strike only requests for table T\n"
        "  --seed N              seed of the fault dice (default 1)\n"
        "\n"
        "boot loader:\n"
        "  --flash-out FILE      the flashed 32 KB image, written at the stop command\n"
        "  --ping-from N         answer pings from the Nth one on (default 1)\n"
        "  --nak-block B-P       refuse block B of page P with status 0xAA\n"
        "  --silent-block B-P    take block B of page P but lose its reply\n"
        "\n"
        "other:\n"
        "  --verbose             log every request on stderr\n"
        "  --ignore-stdin        serve until a signal, whatever stdin does\n"
        "  --help                this text\n");
}

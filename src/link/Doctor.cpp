/*
 * Checks one serial port for the usual obstacles on this system and turns each into a finding with
 * an optional fix. TDoctorEnv::System binds every query to the live system: the password and group
 * databases, stat, a trial open through the link's own CommOpen and CommClose, holders, running
 * programs and adapter latency. CheckPort asks only through the env, so tests can replace single
 * members. It first classifies the device, then adds latency advice, a group check when rights may
 * be the cause, and program warnings. HasProblem decides on the closing all-clear line, and
 * DoctorReport renders the list as text.
 */
#include "Doctor.h"

#include "Catalogue.h"

#include <QFileInfo>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Falls back to the numeric id when the group database has no entry, so the report still names a
// group.
QString GroupName(gid_t gid) {
    if (const group* g = ::getgrgid(gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(gid);
}

QStringList GroupsOfUser(const QString& user) {
    const QByteArray name = user.toLocal8Bit();
    const passwd* pw = ::getpwnam(name.constData());
    if (!pw)
        return {};
    // When 64 slots are too few, getgrouplist returns -1 and sets count to the size it needs; the
    // second call uses the resized vector.
    int count = 64;
    std::vector<gid_t> gids(static_cast<size_t>(count));
    if (::getgrouplist(name.constData(), pw->pw_gid, gids.data(), &count) < 0) {
        gids.resize(size_t(count));
        if (::getgrouplist(name.constData(), pw->pw_gid, gids.data(), &count) < 0)
            return {};
    }
    QStringList groups;
    for (int i = 0; i < count; ++i)
        groups << GroupName(gids[size_t(i)]);
    return groups;
}

QStringList GroupsOfProcess() {
    // With a zero size, getgroups only returns the count; a negative count leaves only the
    // effective group below.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> gids(size_t(std::max(count, 0)));
    const int got = count > 0 ? ::getgroups(count, gids.data()) : 0;
    // The effective group is added first because getgroups need not include it.
    QStringList groups{GroupName(::getegid())};
    for (int i = 0; i < got; ++i)
        groups << GroupName(gids[size_t(i)]);
    return groups;
}

} // namespace

TDoctorEnv TDoctorEnv::System() {
    TDoctorEnv env;
    // Falls back to $USER when the effective uid has no password entry.
    env.UserName = [] {
        if (const passwd* pw = ::getpwuid(::geteuid()))
            return QString::fromLocal8Bit(pw->pw_name);
        return qEnvironmentVariable("USER");
    };
    env.IsRoot = [] { return ::geteuid() == 0; };
    env.UserGroups = GroupsOfUser;
    env.ProcessGroups = GroupsOfProcess;
    env.DeviceGroup = [](const QString& device) {
        struct stat st {};
        if (::stat(device.toLocal8Bit().constData(), &st) != 0)
            return QString();
        return GroupName(st.st_gid);
    };
    env.Exists = [](const QString& device) { return QFileInfo::exists(device); };
    env.TryOpen = [](const QString& device, QString& error) {
        // The scratch record opens the device with the link's own code, so the failure kind
        // matches what the link would meet; it is closed again whether or not the open succeeded.
        TComm scratch;
        scratch.DevicePath = device;
        const bool opened = CommOpen(scratch);
        CommClose(scratch);
        error = scratch.OpenError;
        return opened ? TOpenFailure::None : scratch.OpenFailure;
    };
    env.Holders = [](const QString& device) { return HolderText(PortHolders(device)); };
    env.Programs = [] { return RunningPrograms(); };
    env.BrlttyInstalled = [] {
        return QFileInfo::exists("/usr/bin/brltty") || QFileInfo::exists("/bin/brltty") ||
               QFileInfo::exists("/usr/sbin/brltty") || QFileInfo::exists("/sbin/brltty");
    };
    env.Latency = [](const QString& device) { return AdapterLatency(device); };
    return env;
}

std::vector<TDoctorFinding> CheckPort(const QString& portName, const QString& device, const TDoctorEnv& env,
                                      const TCatalogue& c) {
    std::vector<TDoctorFinding> findings;
    const QString shown = device.isEmpty() ? QStringLiteral("-") : device;
    // Whether membership of the port's group matters: the port cannot be opened for want of
    // rights, or is not there to tell (an adapter not plugged in will need the usual group).
    bool checkGroup = false;
    QString error;
    if (device.isEmpty()) {
        findings.push_back({true, c.LangText(383).arg(portName, shown), c.LangText(384)});
    } else if (!env.Exists(device)) {
        findings.push_back({true, c.LangText(383).arg(portName, device), c.LangText(384)});
        // An absent adapter will need the usual group once plugged in, so the group check still
        // runs.
        checkGroup = true;
    } else {
        switch (env.TryOpen(device, error)) {
        case TOpenFailure::None:
            findings.push_back({false, c.LangText(382).arg(portName, device), {}});
            break;
        case TOpenFailure::Busy: {
            QString holders = env.Holders(device);
            // "?" fills the message when no holder can be named.
            if (holders.isEmpty())
                holders = QStringLiteral("?");
            findings.push_back({true, c.LangText(385).arg(portName, device, holders), c.LangText(386)});
            break;
        }
        // No finding here: the group check below explains the refusal, or reports the raw error
        // when the user already has the group in this session.
        case TOpenFailure::AccessDenied:
            checkGroup = true;
            break;
        default:
            findings.push_back({true, c.LangText(395).arg(portName, device, error), c.LangText(384)});
            break;
        }
    }

    // Checked after the open above, which asked the driver for its low-latency mode: what is
    // left is what the driver would not change.
    if (!device.isEmpty() && env.Latency && env.Exists(device)) {
        const TAdapterLatency latency = env.Latency(device);
        // Example: a 16 ms timer gives advice (Problem false) naming the timer file and driver,
        // ftdi_sio when none is known.
        if (latency.Ms > 1) {
            const QString driver = latency.Driver.isEmpty() ? QStringLiteral("ftdi_sio") : latency.Driver;
            findings.push_back({false, c.LangText(800).arg(portName, device).arg(latency.Ms),
                                c.LangText(801).arg(latency.TimerFile, driver)});
        }
    }

    if (checkGroup && !env.IsRoot()) {
        QString group = env.Exists(device) ? env.DeviceGroup(device) : QString();
        // A device owned by root, or whose group cannot be read, is judged against kSerialGroup.
        if (group.isEmpty() || group == QLatin1String("root"))
            group = QString::fromLatin1(kSerialGroup);
        const QString user = env.UserName();
        const bool member = env.UserGroups(user).contains(group);
        // The database can list the user while this session lacks the group, as after being added
        // without a new login; that case gets its own finding.
        const bool inSession = env.ProcessGroups().contains(group);
        if (!member && !inSession)
            findings.push_back({true, c.LangText(387).arg(user, group, shown), c.LangText(388).arg(user, group)});
        else if (!inSession)
            findings.push_back({true, c.LangText(389).arg(user, group), c.LangText(390)});
        else if (env.Exists(device))
            findings.push_back({true, c.LangText(395).arg(portName, device, error), {}});
    }

    if (env.Programs().contains(QStringLiteral("ModemManager")))
        findings.push_back({true, c.LangText(391), c.LangText(392)});
    if (env.BrlttyInstalled())
        findings.push_back({true, c.LangText(393), c.LangText(394)});
    // Advice findings, such as a slow adapter, still allow the all-clear line.
    if (!HasProblem(findings))
        findings.push_back({false, c.LangText(396), {}});
    return findings;
}

bool HasProblem(const std::vector<TDoctorFinding>& findings) {
    for (const TDoctorFinding& f : findings)
        if (f.Problem)
            return true;
    return false;
}

QString DoctorReport(const std::vector<TDoctorFinding>& findings, const TCatalogue& c) {
    QStringList lines;
    for (const TDoctorFinding& f : findings) {
        // "! " marks problems and "- " other findings; a fix follows on the next line, indented
        // two spaces.
        lines << (f.Problem ? QStringLiteral("! ") : QStringLiteral("- ")) + f.Text;
        if (!f.Fix.isEmpty())
            lines << QStringLiteral("  ") + c.LangText(397).arg(f.Fix);
    }
    return lines.join('\n');
}

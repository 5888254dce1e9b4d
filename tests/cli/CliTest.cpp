#include "OfficeParts.h"
#include "ProtectedPackage.h"
#include "TempDir.h"
#include "Timeouts.h"
#include "ZipFixture.h"
#include "ZipInspector.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// What one finished run left. A status of -1 means there was no exit code to report, because the
// program did not start or did not finish in time.
struct CliRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The program's private temporary folder, below a temporary folder of the test's own (TMPDIR), so
// that tests running side by side do not see each other's work folders.
QString PrivateRoot(const QString& tmpdir)
{
    // Has to match the name the program builds for itself. With a TMPDIR of /tmp/t and user id
    // 1000 this is /tmp/t/obrenta-torvello-1000.
    return tmpdir + QStringLiteral("/obrenta-torvello-") + QString::number(getuid());
}

// Goes before Start(), since a process gets its environment when it is started.
void UseTmpdir(ChildProcess& p, const QString& tmpdir)
{
    p.SetEnvironment({ QStringLiteral("TMPDIR=") + tmpdir });
}

// Runs the program to its end and collects everything it printed. An empty workingDir or tmpdir
// leaves that setting as it is for the test itself.
CliRun Cli(const QStringList& args, const QString& workingDir = QString(), const QString& tmpdir = QString())
{
    ChildProcess p;
    if (!tmpdir.isEmpty())
        UseTmpdir(p, tmpdir);
    if (!workingDir.isEmpty())
        p.SetWorkingDirectory(workingDir);
    // The empty result keeps the default status of -1, which no test expects, so a program that
    // cannot be started fails the caller's status check.
    if (!p.Start(QStringLiteral(OBRENTA_CLI), args))
        return {};
    p.CloseInput();
    // After two minutes the run counts as hung. The output so far is still handed back, so that a
    // failing check can print it.
    if (!p.Wait(120000))
        return { -1, p.StdOut(), p.StdErr() };
    return { p.ExitCode(), p.StdOut(), p.StdErr() };
}

// A damaged document whose repair and save each take a while: many entries of random bytes (the
// save deflates them), no central directory.
QByteArray LargeDamagedDocument(int entries)
{
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml",
        QByteArray("<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">") + QByteArray(400, 'x')
            + "</math:math>");
    QRandomGenerator rng(7);
    QByteArray noise(160 * 1024, Qt::Uninitialized);
    for (int i = 0; i < entries; ++i) {
        rng.fillRange(reinterpret_cast<quint32*>(noise.data()), qsizetype(noise.size() / 4));
        zip.Stored("Pictures/p" + QByteArray::number(i) + ".bin", noise);
    }
    return zip.Build(false);
}

// Entries of an archive that unzip finds sound; -1 when it is not.
int SoundEntries(const QString& archive)
{
    QByteArray names;
    // The first call unpacks every entry in memory and checks its CRC; the second lists the names,
    // one to a line, so the number of newlines is the number of entries.
    if (ChildProcess::Run(QStringLiteral("unzip"), { QStringLiteral("-tq"), archive }) != 0
        || ChildProcess::Run(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive }, &names) != 0)
        return -1;
    return int(names.count('\n'));
}

} // namespace

TEST(Cli, ScanPrintsOneTabSeparatedLinePerRecord)
{
    TempDir dir;
    const QString file = dir.File(QStringLiteral("f.odf"));
    ZipFixture zip;
    zip.Stored("Pictures/a.png", "png");
    // Eleven bytes: a control character, a DEL and the two bytes C3 A9 among plain letters, to
    // show how the listing treats names that are not printable ASCII.
    zip.Stored(QByteArray("odd\x01name\x7f\xC3\xA9", 11), "x");
    WriteFile(file, zip.Build());
    const CliRun r = Cli({ QStringLiteral("scan"), file });
    EXPECT_EQ(r.status, 0);
    // Each line is the data offset, two sizes and the name. Both entries are stored, so their two
    // sizes are equal: 3 and 3 for "png", 1 and 1 for "x". The control characters come out as the
    // visible texts \x01 and \x7f. C3 and A9 are each read as one Latin-1 character and written in
    // UTF-8, which makes C3 83 and C2 A9.
    const QByteArray expected = QByteArray::number(zip.DataOffsets()[0]) + "\t3\t3\tPictures/a.png\n"
        + QByteArray::number(zip.DataOffsets()[1]) + "\t1\t1\todd\\x01name\\x7f\xC3\x83\xC2\xA9\n";
    EXPECT_EQ(r.out, expected);
    // The progress message goes to standard error, so standard output holds nothing but records.
    EXPECT_TRUE(r.err.contains("file is open...."));
}

TEST(Cli, UsageVersionAndMissingFiles)
{
    // Status 2 stands for a command line that cannot be understood; status 1, further down, for a
    // run in which a file failed.
    EXPECT_EQ(Cli({}).status, 2);
    EXPECT_EQ(Cli({ QStringLiteral("repair") }).status, 2);
    EXPECT_EQ(Cli({ QStringLiteral("repair"), QStringLiteral("--bogus"), QStringLiteral("x.odf") }).status, 2);
    // The file x.odf is never created, yet the status is 2 and not 1: the options are checked
    // before any file is opened.
    const CliRun both = Cli(
        { QStringLiteral("repair"), QStringLiteral("--plain"), QStringLiteral("--deep"), QStringLiteral("x.odf") });
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.err.contains("--plain and --deep exclude each other")) << both.err.constData();
    const CliRun version = Cli({ QStringLiteral("--version") });
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, QByteArray("Obrenta Torvello v1.0\n"));
    EXPECT_EQ(Cli({ QStringLiteral("--help") }).status, 0);

    TempDir dir;
    // The relative name is looked up in the working folder, an empty one, and the message repeats
    // it as it was typed.
    const CliRun missing = Cli(
        { QStringLiteral("repair"), QStringLiteral("missing.odf"), QStringLiteral("--out"), dir.Path() }, dir.Path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains("cannot open missing.odf: No such file or directory")) << missing.err.constData();
}

TEST(Cli, RepairWritesTheArchiveTheLogAndAJsonReport)
{
    TempDir dir;
    const QString out = dir.File(QStringLiteral("out"));
    const CliRun r = Cli({ QStringLiteral("repair"), QStringLiteral("--plain"), QStringLiteral(OBRENTA_SAMPLE),
                             QStringLiteral("--out"), out },
        {}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err.constData();
    const QString sample = QFileInfo(QStringLiteral(OBRENTA_SAMPLE)).absoluteFilePath();
    EXPECT_TRUE(r.out.startsWith((sample + QStringLiteral(" file is open....\n")).toUtf8()));
    EXPECT_TRUE(r.out.contains((sample + QStringLiteral("  Repaired....\n")).toUtf8()));
    EXPECT_TRUE(r.out.contains((sample + QStringLiteral(" saving of file done....\n")).toUtf8()));
    EXPECT_FALSE(r.out.contains('\r'));
    EXPECT_FALSE(r.out.contains("\x1b[")); // not a terminal: no colour
    const QString archive = out + QStringLiteral("/TRAVIK_damaged-formula.odf");
    const QJsonObject seen = InspectZip(archive);
    EXPECT_TRUE(seen.value(QStringLiteral("bad")).isNull());
    // The sample's five deflated parts and its mimetype, stored with a descriptor behind it.
    EXPECT_EQ(seen.value(QStringLiteral("entries")).toArray().size(), 6);
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/damaged-formula.odf_MediaContent/thumbnail.png")));

    const QString other = dir.File(QStringLiteral("other"));
    const QString notZip = dir.File(QStringLiteral("plain.odf"));
    WriteFile(notZip, "not an archive");
    const CliRun json
        = Cli({ QStringLiteral("repair"), QStringLiteral("--plain"), QStringLiteral(OBRENTA_SAMPLE), notZip,
                  QStringLiteral("--out"), other, QStringLiteral("--no-media"), QStringLiteral("--json") },
            {}, dir.Path());
    EXPECT_EQ(json.status, 1); // the second file had nothing to repair
    const QJsonObject report = QJsonDocument::fromJson(json.out).object();
    const QJsonArray files = report.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 2);
    const QJsonObject first = files[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("scan")).toString(), QStringLiteral("scanned"));
    EXPECT_EQ(first.value(QStringLiteral("entriesFound")).toInt(), 6);
    EXPECT_EQ(first.value(QStringLiteral("entriesWritten")).toInt(), 6);
    EXPECT_EQ(first.value(QStringLiteral("entriesFailed")).toInt(), 0);
    EXPECT_EQ(first.value(QStringLiteral("contentXml")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(
        first.value(QStringLiteral("outputArchive")).toString(), other + QStringLiteral("/TRAVIK_damaged-formula.odf"));
    EXPECT_EQ(first.value(QStringLiteral("mediaFilesCopied")).toInt(), 0);
    EXPECT_EQ(files[1].toObject().value(QStringLiteral("entriesFound")).toInt(), 0);
    // Nothing came back from it, so no archive was written for it, and the report says why.
    EXPECT_FALSE(files[1].toObject().value(QStringLiteral("saved")).toBool());
    EXPECT_EQ(files[1].toObject().value(QStringLiteral("nothingRecovered")).toString(),
        QStringLiteral("no local header found"));
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/TRAVIK_plain.odf")));
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/damaged-formula.odf_MediaContent")));

    // The runs' private work folders are gone again.
    ASSERT_TRUE(QFileInfo(PrivateRoot(dir.Path())).isDir());
    EXPECT_TRUE(QDir(PrivateRoot(dir.Path())).entryList({ QStringLiteral("cli-*") }, QDir::Dirs).isEmpty());
}

// Each command answers --help (or -h) with its own help; --quiet leaves only the errors, on
// standard error.
TEST(Cli, CommandHelpAndQuiet)
{
    for (const QString& command : { QStringLiteral("repair"), QStringLiteral("scan") }) {
        for (const QString& help : { QStringLiteral("--help"), QStringLiteral("-h") }) {
            // The option stands after a file that does not exist: asking for help wins over
            // running the command, and nothing is opened.
            const CliRun r = Cli({ command, QStringLiteral("x.odf"), help });
            EXPECT_EQ(r.status, 0) << qPrintable(command + help);
            EXPECT_TRUE(r.out.startsWith("Usage: obrenta-torvello-cli " + command.toUtf8())) << r.out.constData();
            EXPECT_TRUE(r.out.contains("--quiet"));
            EXPECT_TRUE(r.err.isEmpty());
        }
    }
    // Behind "--" it is a file name.
    EXPECT_EQ(Cli({ QStringLiteral("scan"), QStringLiteral("--"), QStringLiteral("--help") }).status, 1);

    TempDir dir;
    const QString out = dir.File(QStringLiteral("out"));
    const CliRun quiet = Cli({ QStringLiteral("repair"), QStringLiteral(OBRENTA_SAMPLE), QStringLiteral("--out"), out,
                                 QStringLiteral("--quiet") },
        {}, dir.Path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.constData();
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.constData();
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/TRAVIK_damaged-formula.odf")));

    const QString notZip = dir.File(QStringLiteral("plain.odf"));
    WriteFile(notZip, "not an archive");
    // One file that cannot be opened, one with nothing to recover and one good one, in that order.
    // The good file comes last, so its archive is attempted after two failures.
    const CliRun failed = Cli({ QStringLiteral("repair"), QStringLiteral("-q"), QStringLiteral("missing.odf"), notZip,
                                  QStringLiteral(OBRENTA_SAMPLE), QStringLiteral("--out"), out },
        dir.Path(), dir.Path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.out.isEmpty()) << failed.out.constData();
    EXPECT_TRUE(failed.err.contains("cannot open missing.odf")) << failed.err.constData();
    EXPECT_TRUE(failed.err.contains((notZip + QStringLiteral(": not repaired")).toUtf8())) << failed.err.constData();
    // The sample was repaired, so a quiet run has no reason to mention it.
    EXPECT_FALSE(failed.err.contains(QStringLiteral(OBRENTA_SAMPLE).toUtf8())) << failed.err.constData();
    EXPECT_FALSE(failed.err.contains("file is open"));
    EXPECT_FALSE(failed.err.contains("saving process has been completed"));

    const CliRun scan = Cli({ QStringLiteral("scan"), QStringLiteral("--quiet"), QStringLiteral(OBRENTA_SAMPLE) });
    EXPECT_EQ(scan.status, 0);
    // For a scan the records are the result and not progress, so --quiet leaves them in place.
    EXPECT_FALSE(scan.out.isEmpty());
    EXPECT_TRUE(scan.err.isEmpty()) << scan.err.constData();
}

// Colours only on a terminal, and not there either when NO_COLOR is set (script(1) gives the
// program a terminal).
TEST(Cli, ColoursFollowTheTerminalAndNoColor)
{
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        GTEST_SKIP() << "script(1) is not installed";
    TempDir dir;
    const auto onTerminal = [&](const QString& noColor) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), dir.Path());
        env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
        env.remove(QStringLiteral("NO_COLOR"));
        if (!noColor.isNull())
            env.insert(QStringLiteral("NO_COLOR"), noColor);
        p.setProcessEnvironment(env);
        const QString command = QStringLiteral("'%1' repair '%2' --out '%3'")
                                    .arg(QStringLiteral(OBRENTA_CLI), QStringLiteral(OBRENTA_SAMPLE), dir.Path());
        p.start(script, { QStringLiteral("-qec"), command, QStringLiteral("/dev/null") });
        p.waitForFinished(testsupport::SafetyMs(120000));
        return p.readAllStandardOutput();
    };
    const QByteArray coloured = onTerminal(QString());
    EXPECT_TRUE(coloured.contains("\x1b[32m")) << coloured.constData();
    EXPECT_TRUE(coloured.contains("Repaired...."));
    EXPECT_FALSE(onTerminal(QStringLiteral("1")).contains("\x1b[3"));
    // An empty NO_COLOR does not count.
    EXPECT_TRUE(onTerminal(QStringLiteral("")).contains("\x1b[32m"));
}

TEST(Cli, RepairsEveryOpenDocumentTypeUnderItsOwnNameAndType)
{
    // Each file holds only its content.xml, behind a broken central directory: deep repair must give
    // each the type its content and its extension tell, and nothing may refuse or rename a file.
    struct Case {
        const char* name;
        recovery::DocumentType type;
    };
    using recovery::DocumentKind;
    // The flag marks a template. The files are listed in the order in which the reports are
    // matched to them below.
    const std::vector<Case> cases = {
        { "a.odt", { DocumentKind::Text, false } },
        { "b.ods", { DocumentKind::Spreadsheet, false } },
        { "c.odp", { DocumentKind::Presentation, false } },
        { "d.odg", { DocumentKind::Drawing, false } },
        { "e.odf", { DocumentKind::Formula, false } },
        { "f.ott", { DocumentKind::Text, true } },
        { "g.ots", { DocumentKind::Spreadsheet, true } },
        { "h.otp", { DocumentKind::Presentation, true } },
        { "i.otg", { DocumentKind::Drawing, true } },
    };
    TempDir dir;
    QStringList files;
    for (const Case& c : cases) {
        files.append(dir.File(QString::fromLatin1(c.name)));
        // The content is made from the kind alone and is the same for a.odt and f.ott, so only the
        // file name can tell a document from its template.
        const QByteArray archive
            = ZipFixture().Deflated("content.xml", OfficeContent(c.type.Kind()), true).Build(false);
        WriteFile(files.last(), archive);
    }
    // Deep repair is what a repair without either option does.
    for (const QString& mode : { QStringLiteral("--plain"), QStringLiteral("--deep"), QString() }) {
        SCOPED_TRACE(mode.isEmpty() ? "default" : qPrintable(mode));
        const bool deep = mode != QStringLiteral("--plain");
        // Gives out--plain, out--deep and out: with a folder for each mode, no archive from an
        // earlier pass can satisfy a later one.
        const QString out = dir.File(QStringLiteral("out") + mode);
        QStringList args = QStringList { QStringLiteral("repair") } + files
            + QStringList { QStringLiteral("--out"), out, QStringLiteral("--no-media"), QStringLiteral("--json") };
        // An empty mode must add nothing, since an empty string would still reach the program as
        // an argument.
        if (!mode.isEmpty())
            args.append(mode);
        const CliRun r = Cli(args, {}, dir.Path());
        EXPECT_EQ(r.status, 0) << r.err.constData();
        const QJsonArray reports = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("files")).toArray();
        ASSERT_EQ(reports.size(), qsizetype(cases.size()));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            const QJsonObject report = reports[qsizetype(i)].toObject();
            const QString archive = out + QStringLiteral("/TRAVIK_") + QString::fromLatin1(c.name);
            // The output keeps the input's name behind the prefix, so d.odg becomes TRAVIK_d.odg
            // whatever type was found.
            EXPECT_EQ(report.value(QStringLiteral("outputArchive")).toString(), archive);
            const QJsonArray entries = InspectZip(archive).value(QStringLiteral("entries")).toArray();
            ASSERT_FALSE(entries.isEmpty());
            const QJsonObject first = entries[0].toObject();
            if (!deep) {
                // The plain repair writes what it found, no more.
                EXPECT_EQ(entries.size(), 1);
                EXPECT_FALSE(report.contains(QStringLiteral("deep")));
                continue;
            }
            // The OpenDocument format wants mimetype as the first entry. The input had none, so
            // deep repair must have made it and put it in front.
            EXPECT_EQ(QByteArray::fromHex(first.value(QStringLiteral("name_hex")).toString().toLatin1()),
                QByteArray("mimetype"));
            EXPECT_EQ(
                QByteArray::fromHex(first.value(QStringLiteral("data_hex")).toString().toLatin1()), c.type.MediaType());
            const QJsonObject type
                = report.value(QStringLiteral("deep")).toObject().value(QStringLiteral("documentType")).toObject();
            EXPECT_EQ(type.value(QStringLiteral("mediaType")).toString().toLatin1(), c.type.MediaType());
            // This can only come from the extension, even though decidedBy below names
            // content.xml: the content settles the kind, the file name adds whether it is a
            // template.
            EXPECT_EQ(type.value(QStringLiteral("template")).toBool(), c.type.IsTemplate());
            EXPECT_EQ(type.value(QStringLiteral("decidedBy")).toString(), QStringLiteral("content.xml"));
            const QJsonArray evidence = type.value(QStringLiteral("evidence")).toArray();
            // Two sources speak for the type, and both are kept in the report although one of them
            // decided; the file name is the second.
            ASSERT_EQ(evidence.size(), 2);
            EXPECT_EQ(evidence[1].toObject().value(QStringLiteral("source")).toString(), QStringLiteral("file name"));
            EXPECT_EQ(
                evidence[1].toObject().value(QStringLiteral("mediaType")).toString().toLatin1(), c.type.MediaType());
        }
    }
}

TEST(Cli, CtrlCStopsGracefullyAndRemovesTheWorkFolder)
{
    TempDir dir;
    QStringList args { QStringLiteral("repair"), QStringLiteral("--out"), dir.File(QStringLiteral("out")) };
    const QByteArray doc = ReadFile(QStringLiteral(OBRENTA_SAMPLE));
    // Four hundred files keep the program busy long enough for the signal to arrive while there is
    // still work to do.
    for (int i = 0; i < 400; ++i) {
        const QString file = dir.File(QStringLiteral("f%1.odf").arg(i));
        WriteFile(file, doc);
        args.append(file);
    }
    ChildProcess p;
    UseTmpdir(p, dir.Path());
    ASSERT_TRUE(p.Start(QStringLiteral(OBRENTA_CLI), args));
    // The first finished file shows that the program is past its start and inside the run. An
    // interrupt sent right after Start() could come before it is ready to handle one.
    p.WaitForOutput("Repaired....", 60000);
    p.Kill(SIGINT);
    ASSERT_TRUE(p.Wait(120000));
    const QByteArray out = p.StdOut();
    // A stopped run ends by itself with status 1, after it has cleaned up, and does not die from
    // the signal.
    EXPECT_EQ(p.ExitCode(), 1);
    EXPECT_TRUE(out.contains("file is not extracting as process has been stop by the user.... \n"));
    EXPECT_TRUE(out.contains("Repairing process completed....\n"));
    EXPECT_FALSE(out.contains("saving of file starts")); // a stopped run does not go on to save
    EXPECT_TRUE(p.StdErr().contains("stopping"));
    ASSERT_TRUE(QFileInfo(PrivateRoot(dir.Path())).isDir());
    // Work folders would still be here if the interrupt had cut the program off before its
    // cleanup.
    EXPECT_TRUE(QDir(PrivateRoot(dir.Path())).entryList({ QStringLiteral("cli-*") }, QDir::Dirs).isEmpty());
}

// kill -9 at random moments of the repair and of the save: the destination holds the earlier
// archive or a complete new one and nothing else, and the next start removes the work folders the
// killed runs left.
TEST(Cli, KilledRunsLeaveNothingBehind)
{
    TempDir dir;
    constexpr int kNoiseEntries = 240;
    const QString input = dir.File(QStringLiteral("big.odf"));
    ASSERT_TRUE(WriteFile(input, LargeDamagedDocument(kNoiseEntries)));
    const QStringList repair { QStringLiteral("repair"), QStringLiteral("--plain"), input, QStringLiteral("--no-media"),
        QStringLiteral("--out") };
    const QString privateRoot = PrivateRoot(dir.Path());

    // One whole run first, to learn how long each step takes on this machine and build.
    QElapsedTimer clock;
    ChildProcess whole;
    UseTmpdir(whole, dir.Path());
    ASSERT_TRUE(whole.Start(QStringLiteral(OBRENTA_CLI), repair + QStringList { dir.File(QStringLiteral("first")) }));
    ASSERT_TRUE(whole.WaitForOutput("file is open....", 120000));
    clock.start();
    ASSERT_TRUE(whole.WaitForOutput("saving of file starts", 120000));
    const qint64 repairMs = clock.restart();
    ASSERT_TRUE(whole.Wait(120000));
    const qint64 saveMs = clock.elapsed();
    ASSERT_EQ(whole.ExitCode(), 0) << whole.StdErr().constData();
    ASSERT_EQ(SoundEntries(dir.File(QStringLiteral("first/TRAVIK_big.odf"))), kNoiseEntries + 2);

    const QString out = dir.File(QStringLiteral("out"));
    const QString archive = out + QStringLiteral("/TRAVIK_big.odf");
    QDir().mkpath(out);
    QByteArray earlier = ZipFixture().Stored("content.xml", "an earlier archive").Build();
    ASSERT_TRUE(WriteFile(archive, earlier));
    const unsigned seed = std::random_device {}();
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    for (int round = 0; round < 8; ++round) {
        const bool duringSave = round % 2 == 0; // the last round is killed while repairing
        SCOPED_TRACE(duringSave ? "killed while saving" : "killed while repairing");
        ChildProcess run;
        UseTmpdir(run, dir.Path());
        ASSERT_TRUE(run.Start(QStringLiteral(OBRENTA_CLI), repair + QStringList { out }));
        ASSERT_TRUE(run.WaitForOutput(duringSave ? "saving of file starts" : "file is open....", 120000));
        const auto delay = std::uniform_int_distribution<qint64>(0, duringSave ? saveMs : repairMs)(rng);
        QThread::msleep(std::uint64_t(delay));
        run.Kill(SIGKILL);
        ASSERT_TRUE(run.Wait(60000));

        // A kill between linking the finished archive under its temporary name and renaming it
        // over the earlier one (a few microseconds) leaves that complete temporary, unlocked, for
        // the next save into the folder to remove; nothing else may be there.
        const QStringList left = Listing(out).filter(QRegularExpression(QStringLiteral("^(?!\\.~ot)")));
        EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), "TRAVIK_big.odf") << "killed after " << delay << " ms";
        const QByteArray now = ReadFile(archive);
        if (now != earlier) {
            EXPECT_EQ(SoundEntries(archive), kNoiseEntries + 2) << "killed after " << delay << " ms";
            earlier = now;
        }
    }

    // The killed runs' work folders are still there; the next start takes them away.
    EXPECT_FALSE(Listing(privateRoot).filter(QStringLiteral("cli-")).isEmpty());
    const CliRun next = Cli({ QStringLiteral("repair"), QStringLiteral(OBRENTA_SAMPLE), QStringLiteral("--no-media"),
                                QStringLiteral("--out"), dir.File(QStringLiteral("next")) },
        {}, dir.Path());
    EXPECT_EQ(next.status, 0) << next.err.constData();
    EXPECT_EQ(Listing(privateRoot).join(QLatin1Char(' ')).toStdString(), "");

    // A whole save into the folder leaves the archive alone there.
    const CliRun last = Cli(repair + QStringList { out }, {}, dir.Path());
    EXPECT_EQ(last.status, 0) << last.err.constData();
    EXPECT_EQ(Listing(out).join(QLatin1Char(' ')).toStdString(), "TRAVIK_big.odf");
}

// A protected document's password comes from a file, never from the command line, and appears in
// nothing the program prints; its encrypted parts go into the repaired archive stored, as the
// office suite needs them to decrypt.
TEST(Cli, ProtectedDocumentsKeepTheirPartsStoredAndThePasswordSecret)
{
    TempDir dir;
    const QString password = QStringLiteral("Kestrel-Quarz-4711");
    ProtectedPackage package(password, "application/vnd.oasis.opendocument.text");
    package.Part("content.xml", QByteArray("<office:document-content/>").repeated(40));
    package.Part("styles.xml", QByteArray("<office:document-styles/>").repeated(20));
    QByteArray damaged = package.Build();
    const auto [offset, length] = package.DataOf("content.xml");
    damaged.remove(qsizetype(offset) + length / 2, length - length / 2); // cut inside content.xml
    const QString input = dir.File(QStringLiteral("letter.odt"));
    ASSERT_TRUE(WriteFile(input, damaged));
    const QString secret = dir.File(QStringLiteral("secret.txt"));
    ASSERT_TRUE(WriteFile(secret, password.toUtf8() + "\r\n"));

    for (const bool json : { false, true }) {
        SCOPED_TRACE(json ? "json" : "log");
        const QString out = dir.File(json ? QStringLiteral("json") : QStringLiteral("log"));
        QStringList args { QStringLiteral("repair"), input, QStringLiteral("--out"), out, QStringLiteral("--no-media"),
            QStringLiteral("--password-file"), secret };
        if (json)
            args << QStringLiteral("--json");
        const CliRun r = Cli(args, {}, dir.Path());
        EXPECT_EQ(r.status, 3) << r.err.constData(); // saved; the cut content keeps its beginning only
        EXPECT_FALSE(r.out.contains(password.toUtf8())) << r.out.constData();
        EXPECT_FALSE(r.err.contains(password.toUtf8()));
        if (json) {
            const QJsonObject deep = QJsonDocument::fromJson(r.out)
                                         .object()
                                         .value(QStringLiteral("files"))
                                         .toArray()[0]
                                         .toObject()
                                         .value(QStringLiteral("deep"))
                                         .toObject();
            EXPECT_EQ(deep.value(QStringLiteral("password")).toString(), QStringLiteral("accepted"));
            EXPECT_EQ(deep.value(QStringLiteral("protectedPartsDecrypted")).toInt(), 1);
        } else {
            EXPECT_TRUE(r.out.contains("password accepted: 1 part(s) decrypted")) << r.out.constData();
        }
        const QJsonObject seen = InspectZip(out + QStringLiteral("/TRAVIK_letter.odt"));
        ASSERT_TRUE(seen.value(QStringLiteral("bad")).isNull());
        for (const auto& v : seen.value(QStringLiteral("entries")).toArray()) {
            const QJsonObject e = v.toObject();
            const QByteArray name = QByteArray::fromHex(e.value(QStringLiteral("name_hex")).toString().toLatin1());
            if (name == "content.xml" || name == "styles.xml") {
                EXPECT_EQ(e.value(QStringLiteral("method")).toInt(), 0) << name.constData();
            }
        }
    }

    // A password given on the command line is refused before anything runs.
    const CliRun inline_
        = Cli({ QStringLiteral("repair"), input, QStringLiteral("--password=") + password }, {}, dir.Path());
    EXPECT_EQ(inline_.status, 2);
    EXPECT_TRUE(inline_.err.contains("--password-file")) << inline_.err.constData();
    const CliRun missing = Cli(
        { QStringLiteral("repair"), input, QStringLiteral("--password-file"), dir.File(QStringLiteral("none.txt")) },
        {}, dir.Path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains("cannot read the password file")) << missing.err.constData();
}

// The exit status and the report say per file what a person needs to know: 0 when everything came
// back, 3 when every file was saved but something was lost, 1 when a file was not repaired.
TEST(Cli, VerdictsAndExitStatusTellRepairedFromLossesFromFailures)
{
    TempDir dir;
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<math:math "
                               "xmlns:math=\"http://www.w3.org/1998/Math/MathML\"><math:semantics><math:mi>"
        + QByteArray(300, 'x')
        + "</math:mi><math:annotation encoding=\"StarMath 5.0\">a + b</math:annotation>"
          "</math:semantics></math:math>";
    ZipFixture whole;
    whole.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    whole.Deflated("content.xml", content);
    const QString intact = dir.File(QStringLiteral("intact.odf"));
    ASSERT_TRUE(WriteFile(intact, whole.Build(false)));
    // content.xml's data overwritten from its start: nothing of it decodes.
    QByteArray garbled = whole.Build();
    garbled = Overwritten(garbled, qsizetype(whole.DataOffsets()[1]), RandomBytes(60, 3));
    const QString lost = dir.File(QStringLiteral("lost.odf"));
    ASSERT_TRUE(WriteFile(lost, garbled));
    const QString notZip = dir.File(QStringLiteral("plain.odf"));
    ASSERT_TRUE(WriteFile(notZip, "not an archive"));

    const struct {
        const char* what;
        QStringList files;
        QStringList extra;
        int status;
        QStringList verdicts;
    } cases[] = {
        { "intact", { intact }, {}, 0, { QStringLiteral("repaired") } },
        { "intact, plain repair", { intact }, { QStringLiteral("--plain") }, 0,
            { QStringLiteral("repaired-not-verified") } },
        { "content lost", { intact, lost }, {}, 3,
            { QStringLiteral("repaired"), QStringLiteral("repaired-with-losses") } },
        { "not repairable", { intact, lost, notZip }, {}, 1,
            { QStringLiteral("repaired"), QStringLiteral("repaired-with-losses"), QStringLiteral("not-repaired") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = Cli(QStringList { QStringLiteral("repair") } + c.files + c.extra
                + QStringList { QStringLiteral("--out"), dir.File(QString::fromLatin1(c.what)),
                    QStringLiteral("--no-media"), QStringLiteral("--json") },
            {}, dir.Path());
        EXPECT_EQ(r.status, c.status) << r.err.constData();
        const QJsonObject report = QJsonDocument::fromJson(r.out).object();
        EXPECT_EQ(report.value(QStringLiteral("exitStatus")).toInt(), c.status);
        QStringList verdicts;
        for (const auto& f : report.value(QStringLiteral("files")).toArray())
            verdicts << f.toObject().value(QStringLiteral("verdict")).toString();
        EXPECT_EQ(verdicts, c.verdicts);
        if (c.files.size() > 1) {
            const QString summary = report.value(QStringLiteral("files"))
                                        .toArray()[1]
                                        .toObject()
                                        .value(QStringLiteral("summary"))
                                        .toString();
            EXPECT_EQ(summary,
                QStringLiteral("Formula repaired with losses: its content could not be recovered, so it opens empty."));
        }
    }
}

// A repaired file and its pictures get the mode any new document of the user gets (0666 less the
// umask), not the 0600 of the private work files.
TEST(Cli, RepairedFilesGetTheModeOfTheUsersNewFiles)
{
    TempDir dir;
    const QString out = dir.File(QStringLiteral("out"));
    const mode_t before = ::umask(027);
    const CliRun r = Cli(
        { QStringLiteral("repair"), QStringLiteral(OBRENTA_SAMPLE), QStringLiteral("--out"), out }, {}, dir.Path());
    ::umask(before);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    for (const QString& file : { out + QStringLiteral("/TRAVIK_damaged-formula.odf"),
             out + QStringLiteral("/damaged-formula.odf_MediaContent/thumbnail.png") }) {
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0640u) << file.toStdString();
    }
}

// Damage inside the XML of a whole package: the CRC-32 is right, but the part does not parse.
// Deep repair mends it and says what it did where; the plain repair writes it as found and says
// that it does not parse. Nothing that does not parse is called checked.
TEST(Cli, BrokenXmlInAWholePackageIsMendedAndSaidSo)
{
    TempDir dir;
    const QByteArray text = "application/vnd.oasis.opendocument.text";
    auto package = [&](const QByteArray& content, const QByteArray& styles) {
        ZipFixture zip;
        zip.Stored("mimetype", text);
        zip.Deflated("content.xml", content);
        zip.Deflated("styles.xml", styles);
        zip.Deflated("META-INF/manifest.xml", OfficeManifest(text));
        return zip.Build();
    };
    const QByteArray content = OfficeContent(recovery::DocumentKind::Text, 5);
    const QByteArray styles = OfficeStyles(recovery::DocumentKind::Text);
    QByteArray controls = content;
    controls.replace("Paragraph 2 of", "Paragraph\x01 2\x0B of\x1F");
    QByteArray ampersand = content;
    ampersand.replace("Paragraph 3 of", "Smith & Sons 3 of");
    QByteArray cut = content.left(content.indexOf("Paragraph 3"));
    QByteArray badStyles = styles;
    badStyles.replace("style:family=\"graphic\"", "style:family=\"graphic\" style:family=\"graphic\"");
    // Where the office suite reports the fault, in the columns of line 2 (the first line is the
    // declaration): just behind a forbidden character, behind a bare &, behind the tag that repeats
    // an attribute, at the end of a cut part.
    auto column = [](const QByteArray& xml, qsizetype at) { return QString::number(at - xml.indexOf('\n')); };
    const QString controlColumn = column(controls, controls.indexOf('\x01') + 1);
    const QString ampersandColumn = column(ampersand, ampersand.indexOf('&') + 1);
    const QString styleColumn = column(badStyles, badStyles.indexOf("/>", badStyles.indexOf("style:family")) + 2);
    const QString cutColumn = column(cut, cut.size());
    const struct {
        const char* name;
        QByteArray archive;
        QStringList extra;
        int status;
        QString verdict;
        QString summary;
        QStringList faults;
    } cases[] = {
        { "controls", package(controls, styles), {}, 0, QStringLiteral("repaired"),
            QStringLiteral("Text document repaired: content.xml had 3 characters that are not allowed in a document "
                           "(line 2, column %1 and 2 more): removed; everything else kept.")
                .arg(controlColumn),
            { QStringLiteral("forbidden-character"), QStringLiteral("forbidden-character"),
                QStringLiteral("forbidden-character") } },
        { "ampersand", package(ampersand, badStyles), {}, 0, QStringLiteral("repaired"),
            QStringLiteral("Text document repaired: content.xml had 1 & sign not written as &amp; (line 2, column "
                           "%1): escaped; everything else kept; styles.xml had 1 attribute given twice (line 2, "
                           "column %2): the second copy dropped; everything else kept.")
                .arg(ampersandColumn, styleColumn),
            { QStringLiteral("unescaped-ampersand"), QStringLiteral("duplicate-attribute") } },
        { "cut", package(cut, styles), {}, 3, QStringLiteral("repaired-with-losses"),
            QStringLiteral("Text document repaired with losses: content.xml had its end cut off (line 2, column "
                           "%1): closed there, and what followed is lost.")
                .arg(cutColumn),
            { QStringLiteral("cut") } },
        { "controls, plain repair", package(controls, styles), { QStringLiteral("--plain") }, 3,
            QStringLiteral("repaired-with-losses"),
            QStringLiteral("Document repaired with losses: content.xml is not well-formed XML (line 2, column %1), "
                           "so an office program may refuse it.")
                .arg(controlColumn),
            {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString damaged = dir.File(QString::fromLatin1(c.name) + QStringLiteral(".odt"));
        ASSERT_TRUE(WriteFile(damaged, c.archive));
        const QString out = dir.File(QString::fromLatin1(c.name));
        const CliRun r = Cli(QStringList { QStringLiteral("repair"), damaged, QStringLiteral("--out"), out,
                                 QStringLiteral("--no-media"), QStringLiteral("--json") }
                + c.extra,
            {}, dir.Path());
        EXPECT_EQ(r.status, c.status) << r.err.constData();
        const QJsonObject file
            = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("files")).toArray()[0].toObject();
        EXPECT_EQ(file.value(QStringLiteral("verdict")).toString(), c.verdict);
        EXPECT_EQ(file.value(QStringLiteral("summary")).toString().toStdString(), c.summary.toStdString());
        QStringList faults;
        for (const auto& m : file.value(QStringLiteral("mends")).toArray())
            faults << m.toObject().value(QStringLiteral("fault")).toString();
        EXPECT_EQ(faults, c.faults);
        // What was written parses, for deep repair; the plain repair keeps the part as it was.
        const QJsonObject saved = InspectZip(file.value(QStringLiteral("outputArchive")).toString());
        ASSERT_FALSE(saved.isEmpty());
        for (const auto& e : saved.value(QStringLiteral("entries")).toArray()) {
            const QJsonObject entry = e.toObject();
            if (QByteArray::fromHex(entry.value(QStringLiteral("name_hex")).toString().toLatin1()) != "content.xml")
                continue;
            const QByteArray bytes = QByteArray::fromHex(entry.value(QStringLiteral("data_hex")).toString().toLatin1());
            EXPECT_EQ(bytes.contains('\x01'), c.extra.contains(QStringLiteral("--plain")));
            EXPECT_EQ(bytes.contains("Smith &amp; Sons"), QByteArray(c.name) == "ampersand");
        }
    }
}

// A flat XML document is the whole document in one XML file: it is checked and mended as one part
// and saved as one file again, under its own suffix; one that parses comes back byte for byte.
TEST(Cli, FlatDocumentsAreMendedAndSavedAsOneFile)
{
    TempDir dir;
    const QByteArray flat = kXmlHead + "<office:document " + kOfficeNamespaces
        + " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
          "<office:body>"
        + OfficeBody(recovery::DocumentKind::Spreadsheet, 3) + "</office:body></office:document>";
    QByteArray broken = flat;
    broken.replace("<text:p>1</text:p>", "<text:p>R&D \x02</text:p>");
    const QString intact = dir.File(QStringLiteral("sheet.fods"));
    const QString damaged = dir.File(QStringLiteral("damaged.fods"));
    // A flat document under another name is known by its content.
    const QString renamed = dir.File(QStringLiteral("renamed.xml"));
    ASSERT_TRUE(WriteFile(intact, flat));
    ASSERT_TRUE(WriteFile(damaged, broken));
    ASSERT_TRUE(WriteFile(renamed, broken));
    const QString out = dir.File(QStringLiteral("out"));
    const CliRun r = Cli(
        { QStringLiteral("repair"), intact, damaged, renamed, QStringLiteral("--out"), out, QStringLiteral("--json") },
        {}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err.constData();
    const QJsonArray files = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("summary")).toString(),
        QStringLiteral("Spreadsheet repaired: every part was recovered and checked."));
    EXPECT_EQ(ReadFile(out + QStringLiteral("/TRAVIK_sheet.fods")), flat);
    QByteArray mended = flat;
    mended.replace("<text:p>1</text:p>", "<text:p>R&amp;D </text:p>");
    for (int i : { 1, 2 }) {
        const QJsonObject file = files[i].toObject();
        EXPECT_EQ(file.value(QStringLiteral("verdict")).toString(), QStringLiteral("repaired"));
        EXPECT_TRUE(
            file.value(QStringLiteral("summary")).toString().startsWith(QStringLiteral("Spreadsheet repaired: ")));
        EXPECT_EQ(file.value(QStringLiteral("mends")).toArray().size(), 2);
        EXPECT_EQ(ReadFile(file.value(QStringLiteral("outputArchive")).toString()), mended);
    }
}

// A package sent through a text-mode transfer has every LF written as CR LF, which breaks every
// offset and stream in it; deep repair reads it as it was and gets every part back whole.
TEST(Cli, ATextModeTransferIsUndoneBeforeAnythingElse)
{
    TempDir dir;
    const QByteArray text = "application/vnd.oasis.opendocument.text";
    ZipFixture zip;
    zip.Stored("mimetype", text);
    zip.Deflated("content.xml", OfficeContent(recovery::DocumentKind::Text, 40));
    zip.Deflated("styles.xml", OfficeStyles(recovery::DocumentKind::Text));
    zip.Stored("Pictures/noise.bin", RandomBytes(3000, 5));
    zip.Deflated("META-INF/manifest.xml", OfficeManifest(text));
    const QByteArray original = zip.Build();
    QByteArray mangled = original;
    mangled.replace("\n", "\r\n");
    ASSERT_GT(mangled.size(), original.size() + 10);
    const QString damaged = dir.File(QStringLiteral("ftp.odt"));
    ASSERT_TRUE(WriteFile(damaged, mangled));
    const CliRun r = Cli({ QStringLiteral("repair"), damaged, QStringLiteral("--out"), dir.File(QStringLiteral("out")),
                             QStringLiteral("--no-media"), QStringLiteral("--json") },
        {}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err.constData();
    const QJsonObject file
        = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("files")).toArray()[0].toObject();
    EXPECT_EQ(file.value(QStringLiteral("summary")).toString(),
        QStringLiteral("Text document repaired: the file had gone through a text-mode transfer, which wrote every "
                       "line feed as two characters: read as it was before."));
    EXPECT_TRUE(file.value(QStringLiteral("textModeTransferRestored")).toBool());
    const QJsonObject deep = file.value(QStringLiteral("deep")).toObject();
    EXPECT_EQ(deep.value(QStringLiteral("verified")).toInt(), 5);
    // Every part comes back byte for byte (the manifest, made to name the picture too, aside).
    const QJsonObject saved = InspectZip(file.value(QStringLiteral("outputArchive")).toString());
    std::map<QByteArray, QByteArray> parts;
    for (const auto& e : saved.value(QStringLiteral("entries")).toArray())
        parts[QByteArray::fromHex(e.toObject().value(QStringLiteral("name_hex")).toString().toLatin1())]
            = e.toObject().value(QStringLiteral("data_sha256")).toString().toLatin1();
    for (const FixtureEntry& entry : zip.Entries()) {
        if (entry.name == "META-INF/manifest.xml")
            continue;
        EXPECT_EQ(parts[entry.name], QCryptographicHash::hash(entry.content, QCryptographicHash::Sha256).toHex())
            << entry.name.constData();
    }
}

namespace {
// Every file below `folder` that holds one of `words`, with the word.
QStringList FilesHolding(const QString& folder, const QList<QByteArray>& words)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = ReadFile(path);
        for (const QByteArray& word : words)
            if (bytes.contains(word))
                found << path + QStringLiteral(": ") + QString::fromLatin1(word);
    }
    return found;
}
}

// A repair with the password holds the decrypted parts in memory only: killed at any moment, or
// run to the end, it leaves no readable byte of the protected document in its work folder or its
// destination.
TEST(Cli, APasswordRepairNeverPutsThePlainTextOnDisk)
{
    TempDir dir;
    const QString password = QStringLiteral("Kestrel-Quarz-4711");
    ProtectedPackage package(password, "application/vnd.oasis.opendocument.text");
    package.Iterations(5000);
    QList<QByteArray> words;
    QRandomGenerator noise(11);
    // Text that does not compress to nothing, with a word of its own in every part.
    auto text = [&](const QByteArray& word) {
        QByteArray body = "<?xml version=\"1.0\"?><doc>";
        for (int w = 0; w < 600; ++w) {
            body += w % 50 == 0 ? word : QByteArray::number(noise.generate(), 36);
            body += ' ';
        }
        return body + "</doc>";
    };
    for (int i = 0; i < 6; ++i) {
        const QByteArray word = "Heronsecret" + QByteArray::number(i * 7919);
        words << word;
        package.Part("Object " + QByteArray::number(i) + "/content.xml", text(word));
    }
    package.Part("content.xml", text("Heronsecretmain"));
    words << "Heronsecretmain";
    // A whole part, whose checksum confirms the password.
    package.Part("styles.xml", text("Heronsecretstyles"));
    words << "Heronsecretstyles";
    QByteArray damaged = package.Build();
    // Every part but styles.xml has the last third of its data zeroed, as a bad disk leaves it: each one is damaged
    // and wants the password.
    for (int i = 6; i >= 0; --i) {
        const QByteArray name = i == 6 ? QByteArray("content.xml") : "Object " + QByteArray::number(i) + "/content.xml";
        const auto [offset, length] = package.DataOf(name);
        damaged = Overwritten(damaged, qsizetype(offset) + length * 2 / 3, QByteArray(length - length * 2 / 3, '\0'));
    }
    const QString input = dir.File(QStringLiteral("letter.odt"));
    ASSERT_TRUE(WriteFile(input, damaged));
    const QString secret = dir.File(QStringLiteral("secret.txt"));
    ASSERT_TRUE(WriteFile(secret, password.toUtf8() + "\n"));
    const QString tmp = dir.File(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    const QString out = dir.File(QStringLiteral("out"));
    const QStringList repair { QStringLiteral("repair"), input, QStringLiteral("--password-file"), secret,
        QStringLiteral("--out"), out };

    QElapsedTimer clock;
    ChildProcess whole;
    UseTmpdir(whole, tmp);
    ASSERT_TRUE(whole.Start(QStringLiteral(OBRENTA_CLI), repair + QStringList { QStringLiteral("--json") }));
    clock.start();
    ASSERT_TRUE(whole.Wait(300000));
    const qint64 runMs = clock.elapsed();
    ASSERT_EQ(whole.ExitCode(), 3) << whole.StdErr().constData(); // the cut ends are lost
    const QJsonObject deep = QJsonDocument::fromJson(whole.StdOut())
                                 .object()
                                 .value(QStringLiteral("files"))
                                 .toArray()[0]
                                 .toObject()
                                 .value(QStringLiteral("deep"))
                                 .toObject();
    EXPECT_EQ(deep.value(QStringLiteral("password")).toString(), QStringLiteral("accepted"));
    EXPECT_EQ(deep.value(QStringLiteral("protectedPartsDecrypted")).toInt(), 7) << whole.StdOut().constData();
    EXPECT_EQ(FilesHolding(dir.Path(), words), QStringList());

    const unsigned seed = std::random_device {}();
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    for (int round = 0; round < 5; ++round) {
        ChildProcess run;
        UseTmpdir(run, tmp);
        ASSERT_TRUE(run.Start(QStringLiteral(OBRENTA_CLI), repair));
        const auto delay = std::uniform_int_distribution<qint64>(0, runMs)(rng);
        QThread::msleep(std::uint64_t(delay));
        run.Kill(SIGKILL);
        ASSERT_TRUE(run.Wait(60000));
        EXPECT_EQ(FilesHolding(dir.Path(), words), QStringList()) << "killed after " << delay << " ms";
    }
}

// Ctrl+C during a decryption stops it between parts and inside a key derivation: a document whose
// damaged parts would each take millions of iterations to open is given up at once, and its verdict
// says the parts were left undecrypted because the repair was stopped.
TEST(Cli, CtrlCStopsADecryption)
{
    TempDir dir;
    const QString password = QStringLiteral("Kestrel-Quarz-4711");
    ProtectedPackage package(password, "application/vnd.oasis.opendocument.text");
    for (int i = 0; i < 8; ++i)
        package.Part("Object " + QByteArray::number(i) + "/content.xml",
            "<doc>" + RandomBytes(3000, quint32(i)).toHex() + "</doc>");
    // Sealed quickly, then the manifest asks for ten million iterations per key, the most it may.
    package.Build();
    package.Manifest(
        package.ManifestXml().replace("manifest:iteration-count=\"1000\"", "manifest:iteration-count=\"10000000\""));
    ASSERT_TRUE(package.ManifestXml().contains("10000000"));
    QByteArray damaged = package.Build();
    for (int i = 7; i >= 0; --i) {
        const auto [offset, length] = package.DataOf("Object " + QByteArray::number(i) + "/content.xml");
        damaged = Overwritten(damaged, qsizetype(offset) + length / 2, QByteArray(length - length / 2, '\0'));
    }
    const QString input = dir.File(QStringLiteral("slow.odt"));
    ASSERT_TRUE(WriteFile(input, damaged));
    const QString secret = dir.File(QStringLiteral("secret.txt"));
    ASSERT_TRUE(WriteFile(secret, password.toUtf8() + "\n"));
    ChildProcess p;
    UseTmpdir(p, dir.Path());
    ASSERT_TRUE(p.Start(QStringLiteral(OBRENTA_CLI),
        { QStringLiteral("repair"), input, QStringLiteral("--password-file"), secret, QStringLiteral("--out"),
            dir.File(QStringLiteral("out")), QStringLiteral("--json") }));
    // The scan and the extraction of so small a file are over long before the first of eight keys
    // of ten million iterations each is derived.
    QThread::msleep(1500);
    p.Kill(SIGINT);
    ASSERT_TRUE(p.Wait(120000));
    const QJsonObject file
        = QJsonDocument::fromJson(p.StdOut()).object().value(QStringLiteral("files")).toArray()[0].toObject();
    const QJsonObject deep = file.value(QStringLiteral("deep")).toObject();
    EXPECT_EQ(deep.value(QStringLiteral("decryptionCut")).toString(), QStringLiteral("stopped"))
        << p.StdOut().constData();
    EXPECT_EQ(deep.value(QStringLiteral("protectedPartsNotDecrypted")).toInt(), 8);
    EXPECT_EQ(deep.value(QStringLiteral("protectedPartsDecrypted")).toInt(), 0);
    EXPECT_TRUE(file.value(QStringLiteral("summary"))
                    .toString()
                    .contains(QStringLiteral("8 damaged password-protected parts were left out undecrypted, because "
                                             "the repair was stopped")))
        << file.value(QStringLiteral("summary")).toString().toStdString();
}

// A Word document cut inside its text: the verdict names the text, the report its family and kind,
// and the relationship to a picture that did not survive is taken out.
TEST(Cli, AnOfficeOpenXmlDocumentSaysWhatItLost)
{
    TempDir dir;
    ZipFixture zip;
    zip.Deflated("[Content_Types].xml",
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" "
        "ContentType=\"image/png\"/><Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    zip.Deflated("_rels/.rels",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    zip.Deflated("word/_rels/document.xml.rels",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
        "Target=\"media/image1.png\"/></Relationships>");
    QByteArray body;
    for (int i = 0; i < 400; ++i)
        body += "<w:p><w:r><w:t>Paragraph " + QByteArray::number(i * 7919) + " of the letter.</w:t></w:r></w:p>";
    zip.Deflated("word/document.xml",
        "<?xml version=\"1.0\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
            + body + "</w:body></w:document>");
    QByteArray bytes = zip.Build(false);
    // Cut inside the text: the picture that came after it never arrived.
    bytes.truncate(qsizetype(zip.DataOffsets()[3]) + 600);
    const QString input = dir.File(QStringLiteral("letter.docx"));
    ASSERT_TRUE(WriteFile(input, bytes));
    const CliRun r = Cli({ QStringLiteral("repair"), input, QStringLiteral("--out"), dir.File(QStringLiteral("out")),
                             QStringLiteral("--no-media"), QStringLiteral("--json") },
        {}, dir.Path());
    EXPECT_EQ(r.status, 3) << r.err.constData();
    const QJsonObject file
        = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("files")).toArray()[0].toObject();
    EXPECT_TRUE(file.value(QStringLiteral("summary"))
                    .toString()
                    .startsWith(QStringLiteral(
                        "Office Open XML document repaired with losses: the document's text was cut by the damage")))
        << file.value(QStringLiteral("summary")).toString().toStdString();
    // How much of it is kept, by the size its header gave.
    EXPECT_TRUE(
        file.value(QStringLiteral("summary"))
            .toString()
            .contains(QRegularExpression(QStringLiteral("cut by the damage, and about [1-9][0-9]?% of it is kept"))))
        << file.value(QStringLiteral("summary")).toString().toStdString();
    const QJsonObject deep = file.value(QStringLiteral("deep")).toObject();
    EXPECT_EQ(deep.value(QStringLiteral("documentType")).toObject(),
        QJsonObject({ { QStringLiteral("family"), QStringLiteral("officeopenxml") },
            { QStringLiteral("kind"), QStringLiteral("wordprocessing") } }));
    EXPECT_EQ(deep.value(QStringLiteral("relationshipsRemoved")).toInt(), 1);
}

// The plain repair adds no OpenDocument part to an Office Open XML package, nor says a formula
// stands in for its content.
TEST(Cli, ThePlainRepairOfAWordDocumentAddsNoFormula)
{
    TempDir dir;
    ZipFixture zip;
    zip.Deflated("[Content_Types].xml",
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    zip.Deflated("word/document.xml",
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
        "<w:t>Kept</w:t></w:r></w:p></w:body></w:document>");
    const QString input = dir.File(QStringLiteral("letter.docx"));
    ASSERT_TRUE(WriteFile(input, zip.Build(false)));
    const CliRun r = Cli({ QStringLiteral("repair"), input, QStringLiteral("--out"), dir.File(QStringLiteral("out")),
                             QStringLiteral("--no-media"), QStringLiteral("--plain"), QStringLiteral("--json") },
        {}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err.constData();
    const QJsonObject file
        = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("files")).toArray()[0].toObject();
    EXPECT_FALSE(file.value(QStringLiteral("summary")).toString().contains(QStringLiteral("formula")));
    QStringList names;
    for (const QJsonValue& entry :
        InspectZip(dir.File(QStringLiteral("out/TRAVIK_letter.docx"))).value(QStringLiteral("entries")).toArray())
        names << QString::fromUtf8(
            QByteArray::fromHex(entry.toObject().value(QStringLiteral("name_hex")).toString().toLatin1()));
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("[Content_Types].xml"), QStringLiteral("word/document.xml") }));
}

// Hostile names are the archive's fault: an entry named "." or "a/." is left out as an unsafe name,
// and a name too long to write is a part not recovered, in both repairs, never a failure of the
// whole file nor a repair without losses.
TEST(Cli, HostileNamesAreSaidAsTheArchivesAndCostTheirPartsOnly)
{
    TempDir dir;
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", OfficeContent(recovery::DocumentKind::Formula));
    zip.Stored(".", "dot");
    zip.Stored("a/.", "dot in a folder");
    zip.Stored(QByteArray(1100, 'n') + ".xml", "a name too long to be written");
    const QString input = dir.File(QStringLiteral("hostile.odf"));
    ASSERT_TRUE(WriteFile(input, zip.Build()));
    for (const bool plain : { false, true }) {
        SCOPED_TRACE(plain ? "plain" : "deep");
        QStringList args { QStringLiteral("repair"), input, QStringLiteral("--out"),
            dir.File(plain ? QStringLiteral("plain") : QStringLiteral("deep")), QStringLiteral("--json") };
        if (plain)
            args << QStringLiteral("--plain");
        const CliRun r = Cli(args, {}, dir.Path());
        EXPECT_EQ(r.status, 3) << r.out.constData();
        const QJsonObject file
            = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("files")).toArray()[0].toObject();
        EXPECT_EQ(file.value(QStringLiteral("verdict")).toString(), QStringLiteral("repaired-with-losses"));
        EXPECT_TRUE(file.value(QStringLiteral("saved")).toBool());
        EXPECT_FALSE(file.value(QStringLiteral("summary")).toString().contains(QStringLiteral("could not store")));
    }
}

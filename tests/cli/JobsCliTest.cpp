/*
 * Runs the command-line program as a child process and checks its --jobs option from outside, by
 * exit status, standard output and standard error. One test gives bad or missing values and looks
 * for the message, then for the option in the help text. The other repairs the same ten files with
 * one job and with four and compares the results. Both go through one helper that starts the
 * program and collects what it wrote.
 */
#include "ChildProcess.h"
#include "TempDir.h"
#include "ZipFixture.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// A status of -1 means that the program did not start or did not finish in time.
struct JobsRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

JobsRun RunCli(const QStringList& args, const QString& tmpdir)
{
    ChildProcess p;
    p.SetEnvironment({ QStringLiteral("TMPDIR=") + tmpdir, QStringLiteral("NO_COLOR=1") });
    if (!p.Start(QStringLiteral(OBRENTA_CLI), args))
        return {};
    // With its input closed, a program that reads it gets end of file instead of waiting.
    p.CloseInput();
    if (!p.Wait(300000))
        return { -1, p.StdOut(), p.StdErr() };
    return { p.ExitCode(), p.StdOut(), p.StdErr() };
}

// A damaged formula document (no central directory) with `entries` pictures of random bytes: the
// more entries, the longer its repair and its save.
QByteArray DamagedDocument(int entries, quint32 seed)
{
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml",
        QByteArray("<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">") + QByteArray(400, 'x')
            + "</math:math>");
    // A fixed seed gives the same document on each run, while one generator for the whole loop
    // gives each picture its own bytes.
    QRandomGenerator rng(seed);
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < entries; ++i) {
        // Fills the buffer as 65536 / 4 = 16384 words, so none of its uninitialized bytes reach
        // the archive.
        rng.fillRange(reinterpret_cast<quint32*>(noise.data()), qsizetype(noise.size() / 4));
        zip.Stored("Pictures/p" + QByteArray::number(i) + ".bin", noise);
    }
    return zip.Build(false);
}

} // namespace

TEST(CliJobs, JobsMustBeAWholeNumberOfFilesFromOne)
{
    TempDir dir;
    for (const char* given : { "0", "-2", "two", "1.5", "", "257" }) {
        SCOPED_TRACE(given);
        // Both spellings are tried, as --jobs=-2 and as --jobs -2, where the value itself looks
        // like an option.
        for (const bool joined : { false, true }) {
            const QString value = QString::fromUtf8(given);
            const QStringList jobs = joined ? QStringList { QStringLiteral("--jobs=") + value }
                                            : QStringList { QStringLiteral("--jobs"), value };
            const JobsRun run
                = RunCli(QStringList { QStringLiteral("repair"), QStringLiteral("x.odf") } + jobs, dir.Path());
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.err.contains(
                "--jobs needs a whole number of files from 1 to 256, not \"" + QByteArray(given) + "\""))
                << run.err.constData();
        }
    }
    const JobsRun missing
        = RunCli({ QStringLiteral("repair"), QStringLiteral("x.odf"), QStringLiteral("-j") }, dir.Path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains("--jobs needs a number of files")) << missing.err.constData();
    const JobsRun help = RunCli({ QStringLiteral("repair"), QStringLiteral("--help") }, dir.Path());
    EXPECT_TRUE(help.out.contains("-j, --jobs N")) << help.out.constData();
}

// The log and the JSON report of four workers are byte for byte those of one, with a long file
// first so that the files behind it finish long before it.
TEST(CliJobs, FourJobsWriteTheLogAndReportOfOne)
{
    TempDir dir;
    QStringList files;
    const int entries[] = { 120, 1, 3, 0, 2, 40, 1, 5, 0, 1 };
    for (int i = 0; i < int(std::size(entries)); ++i) {
        const QString file = dir.File(QStringLiteral("d%1.odf").arg(i));
        // The fourth file is plain text and its 0 in the list goes unused; it is why the runs are
        // expected to end with status 1. The index as seed keeps documents with equal picture
        // counts different.
        WriteFile(file, i == 3 ? QByteArray("no package in here") : DamagedDocument(entries[i], quint32(i)));
        files.append(file);
    }
    const QString out = dir.File(QStringLiteral("out"));
    for (const char* report : { "log", "--json" }) {
        SCOPED_TRACE(report);
        JobsRun runs[2];
        for (int i = 0; i < 2; ++i) {
            QStringList args { QStringLiteral("repair"), QStringLiteral("--out"), out, QStringLiteral("--jobs"),
                QString::number(i == 0 ? 1 : 4) };
            if (QByteArray(report) == "--json")
                args.append(QStringLiteral("--json"));
            runs[i] = RunCli(args + files, dir.Path());
        }
        EXPECT_EQ(runs[0].status, 1); // the file with no package in it
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_EQ(runs[1].out.toStdString(), runs[0].out.toStdString());
        EXPECT_EQ(runs[1].err.toStdString(), runs[0].err.toStdString());
        // Two empty outputs would also be equal, so the last file's name has to appear.
        EXPECT_TRUE(runs[0].out.contains("d9.odf")) << runs[0].out.constData();
    }
}

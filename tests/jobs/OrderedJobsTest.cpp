#include "JobFixture.h"
#include "ProtectedPackage.h"
#include "jobs/FileReportJson.h"
#include "jobs/OrderedFileRun.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

using namespace testsupport;
namespace texts = jobs::texts;

namespace {

// A formula document whose content is `kib` KiB of text that deflates poorly, so a large one
// takes its worker much longer than a small one.
QByteArray Words(int kib, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray body;
    body.reserve(kib * 1024);
    while (body.size() < kib * 1024)
        body += QByteArray::number(rng.generate(), 36) + ' ';
    return body;
}

QByteArray FormulaOfSize(int kib, quint32 seed)
{
    const QByteArray body = Words(kib, seed);
    ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml",
        "<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\"><math:mi>" + body + "</math:mi></math:math>",
        true);
    zip.Deflated("META-INF/manifest.xml", "<manifest/>", true);
    return zip.Build();
}

// Everything a run leaves that must not depend on the number of workers.
struct RunResult {
    std::vector<Row> log;
    QStringList calls; // every call but the per-file bar's, which only the file at the front drives
    QStringList notices;
    QStringList reports; // each file's JSON report
};

// What the view got since it had made `callsBefore` calls and shown `noticesBefore` notices.
RunResult Take(const JobFixture& f, qsizetype callsBefore, qsizetype noticesBefore)
{
    RunResult r;
    r.log = f.Rows();
    for (const QString& call : f.view.Calls().mid(callsBefore))
        if (!call.startsWith(QStringLiteral("SetProgressPos(file"))
            && !call.startsWith(QStringLiteral("SetProgressRange(file")))
            r.calls.append(call);
    r.notices = f.view.Messages().mid(noticesBefore);
    for (const jobs::FileReport& report : f.controller.Reports())
        r.reports.append(QString::fromUtf8(QJsonDocument(jobs::FileReportJson(report, false)).toJson()));
    return r;
}

std::string Lines(const QStringList& list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

// A view whose password prompt counts how many are open at once.
class PromptingView : public RecordingView {
public:
    std::optional<QString> AskPassword(
        const QString& path, bool offerForOthers, jobs::PasswordRefusal, bool* forOthers) override
    {
        {
            std::lock_guard lock(m_promptMutex);
            ++m_open;
            m_mostOpen = std::max(m_mostOpen, m_open);
            m_asked.push_back(path);
        }
        *forOthers = offerForOthers && m_forOthers;
        std::lock_guard lock(m_promptMutex);
        --m_open;
        return m_password;
    }
    void Answer(const QString& password, bool forOthers)
    {
        m_password = password;
        m_forOthers = forOthers;
    }
    int MostOpen() const
    {
        std::lock_guard lock(m_promptMutex);
        return m_mostOpen;
    }
    QStringList Asked() const
    {
        std::lock_guard lock(m_promptMutex);
        return m_asked;
    }

private:
    mutable std::mutex m_promptMutex;
    int m_open = 0;
    int m_mostOpen = 0;
    QStringList m_asked;
    QString m_password;
    bool m_forOthers = false;
};

} // namespace

// The same list repaired and saved with one worker and with four gives the same log, calls,
// notices and reports, although the small files behind the large first one finish long before it.
TEST(OrderedJobs, ManyWorkersWriteWhatOneWorkerWrites)
{
    for (const bool deep : { false, true }) {
        SCOPED_TRACE(deep ? "deep repair" : "plain repair");
        JobFixture f;
        f.controller.SetDeepRepair(deep);
        f.AddFile(QStringLiteral("big.odf"), FormulaOfSize(6 * 1024, 1));
        for (int i = 0; i < 6; ++i)
            f.AddFile(QStringLiteral("small%1.odf").arg(i), FormulaOfSize(1 + i, quint32(10 + i)));
        f.AddFile(QStringLiteral("nozip.odf"), QByteArray("no zip in here at all"));
        f.view.AddLine(f.dir.File(QStringLiteral("vanished.odf")));
        f.AddFile(QStringLiteral("medium.odf"), FormulaOfSize(1024, 2));
        f.UseOutFolder();

        // The first pass only makes the work root that the next two find, as a second repair does.
        RunResult runs[3];
        for (int i = 0; i < 3; ++i) {
            f.controller.SetJobs(i < 2 ? 1 : 4);
            qsizetype calls = f.view.Calls().size();
            qsizetype notices = f.view.Messages().size();
            f.Repair();
            RunResult repaired = Take(f, calls, notices);
            calls = f.view.Calls().size();
            notices = f.view.Messages().size();
            f.Save();
            RunResult saved = Take(f, calls, notices);
            runs[i] = repaired;
            runs[i].log.insert(runs[i].log.end(), saved.log.begin(), saved.log.end());
            runs[i].calls += saved.calls;
            runs[i].notices += saved.notices;
            runs[i].reports += saved.reports;
        }
        EXPECT_EQ(runs[2].log, runs[1].log);
        EXPECT_EQ(Lines(runs[2].calls), Lines(runs[1].calls));
        EXPECT_EQ(Lines(runs[2].notices), Lines(runs[1].notices));
        EXPECT_EQ(Lines(runs[2].reports), Lines(runs[1].reports));
        EXPECT_TRUE(QFileInfo::exists(f.Out(QStringLiteral("TRAVIK_big.odf"))));
        EXPECT_TRUE(QFileInfo::exists(f.Out(QStringLiteral("TRAVIK_small5.odf"))));
    }
}

// Later files finish first: their rows wait until the files before them are released, and no
// more files are taken than the run may hold.
TEST(OrderedJobs, RowsOfLaterFilesWaitForTheFront)
{
    RecordingView view;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> finished; // in the order the steps ended
    std::set<int> begun;
    std::set<int> begunWhenTheFrontEnded;
    constexpr int kWorkers = 3;
    jobs::OrderedFileRun run(view, kWorkers, kWorkers);
    const int taken = run.Run(7, {}, [&](int index, jobs::ViewOperations& fileView) {
        {
            std::lock_guard lock(mutex);
            begun.insert(index);
        }
        fileView.AppendLog(QStringLiteral("start %1").arg(index), jobs::LogColour::Black);
        std::unique_lock lock(mutex);
        if (index == 0) {
            // The front waits until the two files behind it have ended.
            changed.wait(lock, [&] { return finished.size() == 2; });
            begunWhenTheFrontEnded = begun;
        }
        finished.push_back(index);
        changed.notify_all();
        lock.unlock();
        fileView.SetRepairedMark(index, 1);
        fileView.AppendLog(QStringLiteral("end %1").arg(index), jobs::LogColour::Green);
    });
    EXPECT_EQ(taken, 7);
    ASSERT_EQ(finished.size(), 7u);
    EXPECT_EQ(finished[2], 0);
    EXPECT_EQ(begunWhenTheFrontEnded, (std::set<int> { 0, 1, 2 }));
    std::vector<Row> expected;
    QStringList marks;
    for (int i = 0; i < 7; ++i) {
        expected.push_back(Black(QStringLiteral("start %1").arg(i)));
        expected.push_back(Green(QStringLiteral("end %1").arg(i)));
        marks.append(QStringLiteral("SetRepairedMark(%1,1)").arg(i));
    }
    EXPECT_EQ(view.Log(), expected);
    EXPECT_EQ(view.CallsNamed(QStringLiteral("SetRepairedMark")), marks);
}

// A stop while files are being worked on: the files taken are finished and released in order,
// no other is taken, and Run() says where the files left out begin.
TEST(OrderedJobs, StopEndsTheTakingOfFiles)
{
    RecordingView view;
    std::stop_source stop;
    jobs::OrderedFileRun run(view, 3, 3);
    std::mutex begunMutex;
    std::condition_variable begunChanged;
    int begun = 0;
    const int taken = run.Run(9, stop.get_token(), [&](int index, jobs::ViewOperations& fileView) {
        fileView.AppendLog(QStringLiteral("start %1").arg(index), jobs::LogColour::Black);
        {
            std::lock_guard lock(begunMutex);
            ++begun;
        }
        begunChanged.notify_all();
        if (index == 1) {
            std::unique_lock lock(begunMutex);
            begunChanged.wait(lock, [&] { return begun == 3; });
            stop.request_stop();
        } else {
            // Files 0 and 2 end only after the stop, so no worker is free to take a fourth file.
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            cv.wait(lock, stop.get_token(), [] { return false; });
        }
        fileView.AppendLog(QStringLiteral("end %1").arg(index), jobs::LogColour::Black);
    });
    EXPECT_EQ(taken, 3);
    std::vector<Row> expected;
    for (int i = 0; i < 3; ++i) {
        expected.push_back(Black(QStringLiteral("start %1").arg(i)));
        expected.push_back(Black(QStringLiteral("end %1").arg(i)));
    }
    EXPECT_EQ(view.Log(), expected);
}

// Stop in the middle of a repair: each line's block is whole and in order, the lines begun come
// first and the lines never begun get the stop's rows and lose their mark.
TEST(OrderedJobs, StopInTheMiddleFinishesTheFilesTakenInOrder)
{
    JobFixture f;
    f.controller.SetJobs(3);
    QStringList paths;
    for (int i = 0; i < 9; ++i)
        paths.append(f.AddFile(QStringLiteral("f%1.odf").arg(i), FormulaOfSize(i % 3 == 0 ? 512 : 4, quint32(i))));
    f.view.QueueAnswer(jobs::IDYES);
    f.view.SetLogHook([&](const QString& text) {
        if (text == paths[0] + texts::kFileOpen)
            f.controller.OnStop();
    });
    f.Repair();

    // Every row of a line names its path or its file name; the lines come one after the other.
    const auto lineOf = [&](const QString& text) {
        for (int k = 0; k < 9; ++k)
            if (text.startsWith(paths[k]) || text.startsWith(QFileInfo(paths[k]).fileName() + QLatin1Char(':')))
                return k;
        return -1;
    };
    std::vector<int> order;
    std::set<int> skipped;
    for (const Row& row : f.Rows()) {
        const int line = lineOf(row.text);
        if (line < 0)
            continue;
        if (order.empty() || order.back() != line)
            order.push_back(line);
        if (row.text == paths[line] + texts::kNotExtractingStopped)
            skipped.insert(line);
    }
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_FALSE(skipped.count(0));
    // The lines left out are the last ones, and lose their mark.
    for (const int line : skipped) {
        EXPECT_TRUE(skipped.count(8)) << line;
        EXPECT_TRUE(line == 8 || skipped.count(line + 1)) << line;
        EXPECT_EQ(f.view.Mark(line), 0u) << line;
    }
    const std::vector<Row> rows = f.Rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(std::vector<Row>(rows.end() - 2, rows.end()),
        (std::vector<Row> { Black(texts::kRepairCompleted), Black(texts::RuleLine()) }));
}

// Protected documents on several workers: one prompt at a time; a password given for the others
// is asked once, one given for a single file is asked for each.
TEST(OrderedJobs, PasswordPromptsComeOneAtATime)
{
    const QString password = QStringLiteral("pass word");
    for (const bool forOthers : { false, true }) {
        SCOPED_TRACE(forOthers ? "for the others too" : "for one file");
        TempDir dir;
        PromptingView view;
        view.Answer(password, forOthers);
        jobs::JobController controller(view);
        controller.SetDeepRepair(true);
        controller.SetJobs(4);
        constexpr int kFiles = 5;
        for (int i = 0; i < kFiles; ++i) {
            ProtectedPackage package(password, "application/vnd.oasis.opendocument.text");
            package.Iterations(100).Part("content.xml",
                "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
                    + Words(8 + i, quint32(i)) + "</office:document-content>");
            QByteArray bytes = package.Build();
            const auto [offset, length] = package.DataOf("content.xml");
            bytes.remove(qsizetype(offset) + length / 2, length - length / 2); // cut inside the part
            const QString path = dir.File(QStringLiteral("letter%1.odt").arg(i));
            WriteFile(path, bytes);
            view.AddLine(path);
        }
        controller.OnRepairFiles();
        controller.WaitForJobThread();
        EXPECT_EQ(view.MostOpen(), 1);
        EXPECT_EQ(view.Asked().size(), forOthers ? 1 : kFiles);
        ASSERT_EQ(controller.Reports().size(), std::size_t(kFiles));
        for (const jobs::FileReport& report : controller.Reports())
            EXPECT_EQ(report.packageReport.password, recovery::PasswordOutcome::Accepted) << report.path.toStdString();
    }
}

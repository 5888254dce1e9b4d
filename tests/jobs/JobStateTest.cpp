#include "JobFixture.h"
#include "jobs/JobsLog.h"

#include <gtest/gtest.h>

#include <condition_variable>

using namespace testsupport;
using jobs::ControlAvailability;
using jobs::JobState;
namespace texts = jobs::texts;

namespace {
// select, repair/remove, save group, stop shown, stop enabled
ControlAvailability Offered(bool select, bool repairRemove, bool saveGroup, bool stopShown, bool stopEnabled)
{
    return { select, repairRemove, saveGroup, stopShown, stopEnabled };
}
} // namespace

// What the controls offer in each state of the work cycle, taken inside the jobs' own calls.
TEST(JobState, AvailabilityAcrossTheWorkCycle)
{
    JobFixture f;
    EXPECT_EQ(f.controller.Availability(), Offered(true, false, false, false, false));
    QStringList paths;
    for (int i = 0; i < 2; ++i)
        paths.append(f.AddFile(QStringLiteral("f%1.odf").arg(i), FormulaDocument(false)));
    f.controller.ListRules().TakeChosenFiles({}, paths);
    EXPECT_EQ(f.controller.Availability(), Offered(true, true, false, false, false));

    std::vector<std::pair<JobState, ControlAvailability>> seen;
    f.view.QueueAnswer(jobs::IDYES);
    f.view.SetLogHook([&](const QString& text) {
        if (text != paths[0] + texts::kFileOpen)
            return;
        seen.emplace_back(f.controller.State(), f.controller.Availability());
        f.controller.OnStop();
        seen.emplace_back(f.controller.State(), f.controller.Availability());
    });
    f.Repair();
    f.view.SetLogHook(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(JobState::Running, Offered(false, false, false, true, true)));
    EXPECT_EQ(seen[1], std::make_pair(JobState::Stopping, Offered(false, false, false, true, false)));
    EXPECT_EQ(f.controller.State(), JobState::Idle);
    EXPECT_EQ(f.controller.Availability(), Offered(true, true, true, false, false));

    // A repair leaves the Save group offered; a save takes it away until it ends.
    seen.clear();
    f.UseOutFolder();
    f.view.SetLogHook([&](const QString& text) {
        if (text.endsWith(texts::kFileOpen) || text.endsWith(texts::kSavingStarts))
            seen.emplace_back(f.controller.State(), f.controller.Availability());
    });
    f.Repair();
    f.Save();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].second, Offered(false, false, true, true, true));
    EXPECT_EQ(seen[2].second, Offered(false, false, false, true, true));
    EXPECT_EQ(f.controller.Availability(), Offered(true, true, true, false, false));
}

TEST(JobState, StopRequestsOnlyReachARunningJob)
{
    JobFixture f;
    f.controller.RequestStop(); // idle: nothing to stop, and the next job is not stopped by it
    const QString path = f.AddFile(QStringLiteral("f.odf"), FormulaDocument(false));
    f.Repair();
    EXPECT_EQ(f.view.Mark(0), 1u);

    // A second request, from another thread, changes nothing more; the next line is skipped.
    f.view.SetLogHook([&](const QString& text) {
        if (text != path + texts::kFileOpen)
            return;
        f.controller.RequestStop();
        std::thread([&] { f.controller.RequestStop(); }).join();
        EXPECT_EQ(f.controller.State(), JobState::Stopping);
    });
    f.view.AddLine(f.dir.File(QStringLiteral("second.odf")));
    f.Repair();
    EXPECT_EQ(f.view.Log().back(), Black(texts::RuleLine()));
    EXPECT_EQ(f.view.Mark(1), 0u);
    EXPECT_TRUE(f.view.LogText().contains(f.dir.File(QStringLiteral("second.odf")) + texts::kNotExtractingStopped));
}

// The job works on the list as it was at its start: a line dropped meanwhile is neither read nor
// repaired, and keeps mark 0.
TEST(JobState, LinesAddedDuringAJobAreLeftForTheNextOne)
{
    JobFixture f;
    const QString first = f.AddFile(QStringLiteral("first.odf"), FormulaDocument(false));
    const QString late = f.dir.File(QStringLiteral("late.odf"));
    WriteFile(late, FormulaDocument(false));
    f.view.SetLogHook([&](const QString& text) {
        if (text == first + texts::kFileOpen)
            f.view.AddLine(late);
    });
    f.Repair();
    EXPECT_FALSE(f.view.LogText().contains(late));
    EXPECT_EQ(f.view.Mark(0), 1u);
    EXPECT_EQ(f.view.Mark(1), 0u);
    EXPECT_EQ(f.controller.Reports().size(), 1u);
    EXPECT_EQ(
        f.view.CallsNamed(QStringLiteral("SetProgressPos(total")).last(), QStringLiteral("SetProgressPos(total,1)"));
}

// The owner finishes a job whose thread has returned, and only then; a second finish does nothing.
TEST(JobState, FinishEndedJobWaitsForTheThreadToReturn)
{
    JobFixture f;
    const QString path = f.AddFile(QStringLiteral("f.odf"), FormulaDocument(false));
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false, ended = false;
    f.controller.SetJobEndedCallback([&] {
        std::lock_guard lock(m);
        ended = true;
        cv.notify_all();
    });
    f.view.SetLogHook([&](const QString& text) {
        if (text != path + texts::kFileOpen)
            return;
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    ASSERT_TRUE(f.controller.OnRepairFiles());
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return held; });
    }
    f.controller.FinishEndedJob(); // the thread is still working: nothing happens
    EXPECT_EQ(f.controller.State(), JobState::Running);
    EXPECT_TRUE(f.view.CallsNamed(QStringLiteral("SetSelectAllowed(1)")).isEmpty());
    {
        std::unique_lock lock(m);
        release = true;
        cv.notify_all();
        cv.wait(lock, [&] { return ended; });
    }
    f.controller.FinishEndedJob();
    EXPECT_EQ(f.controller.State(), JobState::Idle);
    f.controller.FinishEndedJob();
    EXPECT_EQ(f.view.CallsNamed(QStringLiteral("SetSelectAllowed(1)")).size(), 1);
}

namespace {
QStringList g_jobMessages;
void KeepJobMessage(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (QLatin1String(context.category) == QLatin1String("obrenta.jobs"))
        g_jobMessages.append(text);
}
} // namespace

// Silent unless a maintainer turns the category on; then a job tells its start, stop and end.
TEST(JobState, JobsLogCategory)
{
    EXPECT_FALSE(lcJobs().isInfoEnabled());
    EXPECT_TRUE(lcJobs().isWarningEnabled());
    JobFixture f;
    const QString path = f.AddFile(QStringLiteral("f.odf"), FormulaDocument(false));
    f.view.AddLine(f.dir.File(QStringLiteral("second.odf")));
    f.view.QueueAnswer(jobs::IDYES);
    f.view.SetLogHook([&](const QString& text) {
        if (text == path + texts::kFileOpen)
            f.controller.OnStop();
    });
    g_jobMessages.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("obrenta.jobs.info=true"));
    const QtMessageHandler previous = qInstallMessageHandler(KeepJobMessage);
    f.Repair();
    f.controller.OnSaveFiles(); // refused: no destination
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(g_jobMessages,
        QStringList({ QStringLiteral("repair job starts with 2 files"), QStringLiteral("stop requested"),
            QStringLiteral("repair job ended (stopped)"),
            QStringLiteral("save refused: the destination is no folder") }));
}

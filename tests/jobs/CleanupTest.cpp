#include "JobFixture.h"
#include "Timeouts.h"
#include "workfolder/PrivateTempFolder.h"
#include "workfolder/WorkFolderLock.h"
#include "workfolder/WorkFolders.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace {
QStringList PrivateListing()
{
    return QDir(recovery::PrivateTempFolder::Path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

// Cleaning the work root (Select files, Remove files, exit) only moves it aside on the calling
// thread; the tree goes on the deletion thread while the controller shows busy and refuses
// nothing, and the window is told when it is done.
TEST(Cleanup, TheTreeIsDeletedOffTheCallingThreadWhileNothingIsRefused)
{
    JobFixture f;
    const QString path = f.AddFile(QStringLiteral("f.odf"), FormulaDocument(true));
    f.controller.ListRules().TakeChosenFiles({}, { path });
    f.Repair();
    const QString root = recovery::GetWorkRoot();
    ASSERT_TRUE(QFileInfo(root + QStringLiteral("/f.odf0/content.xml")).isFile());

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::thread::id deletedOn;
    f.controller.Deletions().SetDeleteFunction([&](const QString& folder, std::stop_token stop) {
        {
            std::unique_lock lock(m);
            deletedOn = std::this_thread::get_id();
            cv.wait_for(lock, std::chrono::milliseconds(testsupport::SafetyMs(30000)), [&] { return release; });
        }
        recovery::RemoveWorkTree(folder, stop);
    });
    int endedCalls = 0;
    f.controller.SetJobEndedCallback([&] {
        std::lock_guard lock(m);
        ++endedCalls;
    });

    f.controller.RemoveWorkRootIfPresent();
    EXPECT_FALSE(QFileInfo::exists(root)); // the path is free at once
    const jobs::ControlAvailability whileDeleting = f.controller.Availability();
    EXPECT_TRUE(whileDeleting.busy);
    EXPECT_TRUE(whileDeleting.select);
    EXPECT_TRUE(whileDeleting.repairRemove);
    // A repair meanwhile works in a new work root, beside the tree being deleted.
    f.Repair();
    EXPECT_EQ(f.view.Mark(0), 1u);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/f.odf0/content.xml")).isFile());
    EXPECT_TRUE(f.controller.Availability().busy);

    {
        std::lock_guard lock(m);
        release = true;
        endedCalls = 0;
    }
    cv.notify_all();
    ASSERT_TRUE(f.controller.Deletions().WaitUntilIdle(std::chrono::milliseconds(testsupport::SafetyMs(30000))));
    EXPECT_FALSE(f.controller.Availability().busy);
    EXPECT_NE(deletedOn, std::this_thread::get_id());
    EXPECT_NE(deletedOn, std::thread::id());
    {
        std::lock_guard lock(m);
        EXPECT_EQ(endedCalls, 1);
    }
    EXPECT_TRUE(PrivateListing().filter(QStringLiteral("trash-")).isEmpty());
}

// The window's start locks this run's work root and deletes what killed runs of either program
// left, in the background; a run that is still alive keeps its folder.
TEST(Cleanup, TheStartDeletesWhatKilledRunsLeft)
{
    JobFixture f;
    const QString privateFolder = recovery::PrivateTempFolder::Path();
    recovery::WorkFolderLock otherRun;
    const QString live = otherRun.CreateLockedFolder(privateFolder, QStringLiteral("cli-"));
    ASSERT_FALSE(live.isEmpty());
    QDir().mkpath(privateFolder + QStringLiteral("/cli-left/MthTemp/f.odf0")); // a killed command line
    QDir().mkpath(recovery::GetWorkRoot() + QStringLiteral("/f.odf3")); // a killed window

    EXPECT_TRUE(f.controller.RemoveLeftoverWorkRoot());
    ASSERT_TRUE(f.controller.Deletions().WaitUntilIdle(std::chrono::milliseconds(testsupport::SafetyMs(30000))));
    const QString liveName = QFileInfo(live).fileName();
    EXPECT_EQ(PrivateListing(),
        QStringList({ QStringLiteral("MthTemp.lock"), liveName, liveName + QStringLiteral(".lock") }));
    // Our own lock is held: a sweep by another start leaves this run's work root alone.
    QDir().mkpath(recovery::GetWorkRoot());
    EXPECT_TRUE(recovery::WorkFolderLock::ClaimAbandonedFolders(privateFolder).isEmpty());
    EXPECT_TRUE(QFileInfo(recovery::GetWorkRoot()).isDir());
}

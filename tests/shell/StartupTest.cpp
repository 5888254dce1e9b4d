/*
 * Tests what happens when the program starts: the guard that admits one instance per lock folder,
 * and the stored look that is read, applied and saved again. For the crash case this executable
 * starts itself a second time with an extra option, and main() then makes that child hold the lock
 * instead of running tests. The settings tests reach the same store both through ShellSettings and
 * through a plain QSettings, so what one writes the other must read. The look belongs to the whole
 * application, so the table-driven test sets a known one before each row.
 */
#include "ShellTestMain.h"

#include "shell/ApplicationLook.h"
#include "shell/CInstanceGuard.h"
#include "shell/ShellSettings.h"

#include "ChildProcess.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

using shell::ApplicationLook;
using shell::CInstanceGuard;
using shell::ShellSettings;

namespace {

// Child mode: take the guard in `folder`, say so, and die without releasing it once stdin closes.
int HoldLockAndCrash(const char* folder)
{
    // Undoes the toLocal8Bit() with which ChildProcess::Start() encoded the argument.
    CInstanceGuard guard(QString::fromLocal8Bit(folder));
    std::printf(guard.HoldsLock() ? "locked\n" : "refused\n");
    // Standard output is a pipe here and therefore buffered, and _exit() does not flush it.
    // Without this call the parent would never see the line.
    std::fflush(stdout);
    char buffer[16];
    // read() blocks with the lock held until the parent closes its end of the pipe, then returns
    // 0. The _exit() that follows skips the guard's destructor, which is what leaves the lock file
    // behind.
    while (::read(0, buffer, sizeof buffer) > 0) { }
    ::_exit(0);
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondInstanceInSameLogonIsRefused()
    {
        QTemporaryDir folder;
        CInstanceGuard first(folder.path());
        QVERIFY(first.HoldsLock());
        QVERIFY(!first.AnotherInstanceRunning());
        // The crash test looks for the same file name, so a changed name has to be changed in both
        // places.
        QVERIFY(first.LockPath().endsWith(QStringLiteral("DELVANORIXv1.0}.lock")));
        {
            // The inner scope runs the destructor of second before third is built, so a wrongly
            // removed lock would show there.
            CInstanceGuard second(folder.path());
            QVERIFY(second.AnotherInstanceRunning());
            QVERIFY(!second.HoldsLock());
        }
        // The refused guard must not have removed the holder's lock.
        CInstanceGuard third(folder.path());
        QVERIFY(third.AnotherInstanceRunning());
    }

    void startAfterFirstInstanceEndedProceeds()
    {
        QTemporaryDir folder;
        {
            // Leaving the scope runs the destructor, which is the orderly end of an instance,
            // unlike the crash below.
            CInstanceGuard first(folder.path());
            QVERIFY(first.HoldsLock());
        }
        CInstanceGuard again(folder.path());
        QVERIFY(again.HoldsLock());
        QVERIFY(!again.AnotherInstanceRunning());
    }

    // A live holder in another process blocks; once that process dies without unlocking (a crash),
    // its lock is stale and the next start takes it over.
    void lockOfCrashedInstanceDoesNotBlock()
    {
        QTemporaryDir folder;
        testsupport::ChildProcess holder;
        QVERIFY(holder.Start(
            QCoreApplication::applicationFilePath(), { QStringLiteral("--hold-instance-lock"), folder.path() }));
        // Waits for the line end and not for "locked", so a child that answers "refused" fails at
        // once in the comparison below and not after ten seconds.
        QVERIFY(holder.WaitForOutput("\n", 10000));
        QCOMPARE(holder.StdOut().trimmed(), QByteArray("locked"));
        {
            CInstanceGuard meanwhile(folder.path());
            QVERIFY(meanwhile.AnotherInstanceRunning());
        }
        holder.CloseInput();
        // Wait() also reaps the child, so its process id no longer belongs to a zombie when the
        // next guard is built.
        QVERIFY(holder.Wait(10000));
        // The file must still be there, or the takeover below would say nothing about stale locks.
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("DELVANORIXv1.0}.lock"))));

        CInstanceGuard next(folder.path());
        QVERIFY(!next.AnotherInstanceRunning());
        QVERIFY(next.HoldsLock());
    }

    // Any failure other than a live holder lets the program start.
    void unusableLockFolderDoesNotBlock()
    {
        QTemporaryDir folder;
        // A regular file takes the place of the folder, so no lock file can be created in it. This
        // holds for root too, whom a read-only folder would not stop.
        const QString notAFolder = folder.filePath(QStringLiteral("file"));
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CInstanceGuard guard(notAFolder);
        // Both answers are false here: they are not opposites. Whether to start must be decided by
        // AnotherInstanceRunning(), not by negating HoldsLock().
        QVERIFY(!guard.HoldsLock());
        QVERIFY(!guard.AnotherInstanceRunning());
    }

    void defaultGuardLivesInRuntimeFolder()
    {
        CInstanceGuard guard;
        QCOMPARE(QFileInfo(guard.LockPath()).absolutePath(),
            QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).absoluteFilePath());
        QVERIFY(guard.HoldsLock());
    }

    void settingsLiveUnderProgramKey()
    {
        ShellSettings settings;
        settings.SetApplicationLook(213);
        QSettings plain(QStringLiteral("ObrentaTorvellov1.0"), QStringLiteral("Obrenta Torvello"));
        QCOMPARE(plain.value(QStringLiteral("Workspace/ApplicationLook")).toInt(), 213);
        QVERIFY(plain.fileName().contains(QStringLiteral("ObrentaTorvellov1.0")));

        // Addresses come from their defaults until a value is stored.
        plain.remove(QStringLiteral("Addresses"));
        // Writes the pending change out at once, so what settings reads does not depend on when
        // plain would have saved it.
        plain.sync();
        QCOMPARE(settings.SupportAddress(), ShellSettings::kDefaultSupportAddress);
        plain.setValue(QStringLiteral("Addresses/ProductPage"), QStringLiteral("https://example.org/p"));
        plain.sync();
        QCOMPARE(settings.ProductPage(), QStringLiteral("https://example.org/p"));
        // Clears the test value, as the store is shared with the tests that follow.
        plain.remove(QStringLiteral("Addresses"));
    }

    // Rows for the function of the same name without _data, which Qt Test runs once per row. An
    // invalid stored value means that the key is absent, and an empty style means that style and
    // window colour must stay as they were.
    void storedLookIsReadAppliedAndWrittenBack_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("inForce");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QVariant>("writtenBack");
        QTest::newRow("missing gives Office 2007 blue") << QVariant() << 215 << "fusion" << QVariant(215);
        QTest::newRow("216 black") << QVariant(216) << 216 << "fusion" << QVariant(216);
        QTest::newRow("210 classic") << QVariant(210) << 210 << "windows" << QVariant(210);
        // 300 stays the number in force and in the store, although the style does not change with
        // it.
        QTest::newRow("outside keeps style") << QVariant(300) << 300 << "" << QVariant(300);
        // Text that is no number counts like a missing value: 215 comes into force and replaces
        // the text.
        QTest::newRow("not a number") << QVariant(QStringLiteral("blue")) << 215 << "fusion" << QVariant(215);
    }

    void storedLookIsReadAppliedAndWrittenBack()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, inForce);
        QFETCH(QString, style);
        QFETCH(QVariant, writtenBack);

        // Start from a known look that differs from every row's.
        ApplicationLook::Apply(217);
        // Taken after look 217 is applied, these are what the row with the empty style must leave
        // untouched.
        const QPalette before = QApplication::palette();
        const QString styleBefore = QApplication::style()->name();
        {
            // The scope lets go of the opened store before ShellSettings reads it.
            auto key = ShellSettings::Open();
            if (stored.isValid())
                key->setValue(ShellSettings::kApplicationLookKey, stored);
            else
                key->remove(ShellSettings::kApplicationLookKey);
        }
        ShellSettings settings;
        QCOMPARE(ApplicationLook::ApplyStored(settings), inForce);
        QCOMPARE(ApplicationLook::Current(), inForce);
        // Compared as numbers, because a value read back from a settings file may arrive as a
        // string.
        QCOMPARE(ShellSettings::Open()->value(ShellSettings::kApplicationLookKey).toInt(), writtenBack.toInt());

        if (style.isEmpty()) {
            QCOMPARE(QApplication::style()->name(), styleBefore);
            QCOMPARE(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
        } else {
            QCOMPARE(QApplication::style()->name().toLower(), style);
            QCOMPARE(QApplication::palette().color(QPalette::Window),
                ApplicationLook::Palette(inForce).color(QPalette::Window));
        }
    }

    void looksDifferFromEachOther()
    {
        QSet<QRgb> windows;
        for (int id = ApplicationLook::kFirst; id <= ApplicationLook::kLast; ++id) {
            QVERIFY(!ApplicationLook::StyleName(id).isEmpty());
            // Look 212 must have a style name like the others, but its colour is not counted. The
            // set keeps equal colours once, so two looks that share a window colour lower the
            // count.
            if (id != 212)
                windows.insert(ApplicationLook::Palette(id).color(QPalette::Window).rgb());
        }
        QCOMPARE(windows.size(), 8);
        // qGray() weighs red, green and blue into 0 to 255, so below 128 means the darker half.
        QVERIFY(qGray(ApplicationLook::Palette(216).color(QPalette::Window).rgb()) < 128);
    }
};

int main(int argc, char** argv)
{
    // Tested before Qt Test sees the arguments, as it would not know this option. The three are
    // the program name, the option and the folder.
    if (argc == 3 && std::strcmp(argv[1], "--hold-instance-lock") == 0)
        return HoldLockAndCrash(argv[2]);
    return RunShellTest<StartupTest>(argc, argv);
}

#include "StartupTest.moc"

/*
 * Runs the provider's real open dialog several times, with settings kept in a temporary folder,
 * and checks which name filter each run opens with. Choose() blocks in the dialog's modal loop
 * while a polling timer finds the dialog and hands it to the caller's callback, which reads the
 * filter and accepts or rejects. The runs build on one another through those settings, so their
 * order matters.
 */
#include "view/QtFileDialogProvider.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// The real open dialog, answered from inside its modal loop.
class FileDialogMemoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Runs the provider's dialog; `answer` gets the dialog once it shows and must close it.
    bool Choose(const QString& filters, const std::function<void(QFileDialog&)>& answer, QStringList* names)
    {
        bool answered = false;
        // A std::function, since the lambda has to name itself to be queued again every 10 ms
        // until a visible dialog turns up.
        std::function<void()> poll = [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                if (dialog && dialog->isVisible()) {
                    answered = true;
                    answer(*dialog);
                    return;
                }
            }
            QTimer::singleShot(10, poll);
        };
        // Queued before the blocking call below, so it fires inside the dialog's own event loop.
        QTimer::singleShot(0, poll);
        view::QtFileDialogProvider provider;
        const bool chosen = provider.GetOpenFileNames(nullptr, filters, names);
        if (!answered)
            qWarning("the dialog never showed");
        return chosen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Must come before the first QSettings object, which takes its path when it is created;
        // the user's own settings are then neither read nor changed.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QCoreApplication::setOrganizationName(QStringLiteral("FileDialogMemoryTest"));
        QFile file(m_dir.filePath(QStringLiteral("report.docx")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void theLastChosenFilterIsSelectedNextTime()
    {
        const QString offered = QStringLiteral("Math File (*.odf);;Office documents (*.odt *.docx);;All files (*)");
        QStringList names;
        QString shown;
        const bool chosen = Choose(
            offered,
            [&](QFileDialog& dialog) {
                // Read before another filter is selected, so it is the one the dialog opened with.
                shown = dialog.selectedNameFilter();
                dialog.selectNameFilter(QStringLiteral("Office documents (*.odt *.docx)"));
                dialog.setDirectory(m_dir.path());
                dialog.selectFile(QStringLiteral("report.docx"));
                // QFileDialog's own accept() is protected; the call through the base class still
                // reaches it, as it is virtual.
                static_cast<QDialog&>(dialog).accept(); // as the Open button does
            },
            &names);
        QVERIFY(chosen);
        QCOMPARE(shown, QStringLiteral("Math File (*.odf)"));
        QCOMPARE(names, QStringList { QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("report.docx"))) });

        // Cancelled: the choice stays what it was.
        QVERIFY(!Choose(
            offered,
            [&](QFileDialog& dialog) {
                shown = dialog.selectedNameFilter();
                dialog.selectNameFilter(QStringLiteral("All files (*)"));
                dialog.reject();
            },
            &names));
        QCOMPARE(shown, QStringLiteral("Office documents (*.odt *.docx)"));

        // A filter no longer offered is not forced on the dialog.
        QVERIFY(!Choose(
            QStringLiteral("Math File (*.odf);;All files (*)"),
            [&](QFileDialog& dialog) {
                // "All files (*)" is offered here too, so a choice kept from the cancelled run
                // would show up now.
                shown = dialog.selectedNameFilter();
                dialog.reject();
            },
            &names));
        QCOMPARE(shown, QStringLiteral("Math File (*.odf)"));
    }
};

QTEST_MAIN(FileDialogMemoryTest)
#include "FileDialogMemoryTest.moc"

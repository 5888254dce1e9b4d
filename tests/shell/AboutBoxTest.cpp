/*
 * Drives the About box and its link widget with synthetic mouse and key events and checks their
 * texts, colours and closing rules. Around each test, init() and cleanup() put in and take out
 * replacements for the link opener and the plain message box, which record into m_opened and
 * m_notices. A click therefore ends in the replaced opener, and the code it returns, m_openResult,
 * decides whether the link turns visited or a warning appears.
 */
#include "ShellTestMain.h"
#include "Timeouts.h"

#include "shell/CAboutDlg.h"
#include "shell/CHyperLink.h"
#include "shell/LinkOpener.h"
#include "shell/PlainMessageBox.h"
#include "shell/ShellSettings.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>

using shell::CAboutDlg;
using shell::CHyperLink;
using shell::LinkOpener;
using shell::PlainMessageBox;
using shell::ShellSettings;

class AboutBoxTest : public QObject {
    Q_OBJECT

    QStringList m_opened;
    // What the replaced opener answers. One test object serves all the test functions, so init()
    // sets it back to kOpened after a test that made opening fail.
    int m_openResult = LinkOpener::kOpened;
    QList<QPair<QMessageBox::Icon, QString>> m_notices;

    // Hands the move straight to the widget, so the real pointer need not be there. sendEvent
    // returns only after the event was handled, which lets the caller check the colour on the next
    // line.
    static void Hover(QWidget* link)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(link, &move);
    }

private Q_SLOTS:
    void init()
    {
        m_opened.clear();
        m_notices.clear();
        m_openResult = LinkOpener::kOpened;
        // The lambda reads m_openResult when a link is clicked, not now, so a test may still
        // change the code after init() has run.
        LinkOpener::SetOverride([this](const QString& target) {
            m_opened << target;
            return m_openResult;
        });
        PlainMessageBox::SetOverride([this](QMessageBox::Icon icon, const QString& text) {
            m_notices.append({ icon, text });
        });
    }

    void cleanup()
    {
        LinkOpener::SetOverride({});
        PlainMessageBox::SetOverride({});
    }

    void showsProductVersionNoticeAndLinks()
    {
        {
            // The inner block ends this QSettings object before ShellSettings is made. Only the
            // sales address is stored; the web and support links are compared with their defaults
            // below.
            QSettings key(ShellSettings::kOrganisation, ShellSettings::kApplication);
            key.setValue(QStringLiteral("Addresses/SalesEmail"), QStringLiteral("orders@example.org"));
        }
        ShellSettings settings;
        CAboutDlg box(settings);
        QCOMPARE(box.windowTitle(), QStringLiteral("About Obrenta Torvello v1.0"));
        QCOMPARE(box.VersionText()->text(), QStringLiteral("Obrenta Torvello v1.0"));
        QCOMPARE(box.ProductLine()->text(), QStringLiteral("Obrenta Torvello Software"));
        QCOMPARE(box.NoticeText()->text(), ShellSettings::kDefaultNoticeLine);
        QVERIFY(box.VersionText()->font().bold());
        QCOMPARE(box.VersionText()->font().pixelSize(), 16);

        QCOMPARE(box.WebLink()->URL(), ShellSettings::kDefaultMakerHomePage);
        QCOMPARE(box.SupportLink()->text(), ShellSettings::kDefaultSupportAddress);
        QCOMPARE(box.SupportLink()->URL(), QStringLiteral("mailto:") + ShellSettings::kDefaultSupportAddress);
        QCOMPARE(box.SalesLink()->URL(), QStringLiteral("mailto:orders@example.org"));
        QCOMPARE(box.SalesLink()->toolTip(), QStringLiteral("mailto:orders@example.org"));
        for (CHyperLink* link : { box.WebLink(), box.SupportLink(), box.SalesLink() }) {
            QCOMPARE(link->Underline(), int(CHyperLink::kUnderlineAlways));
            QVERIFY(link->font().underline());
            // Fitted to its text.
            QCOMPARE(link->size(), QFontMetrics(link->font()).size(Qt::TextSingleLine, link->text()));
        }
        QCOMPARE(box.OkButton()->text(), QStringLiteral("OK"));
        QVERIFY(!box.OkButton()->icon().isNull());
        // The stored address would outlast this test and change the sales link in later ones.
        QSettings(ShellSettings::kOrganisation, ShellSettings::kApplication).remove(QStringLiteral("Addresses"));
    }

    void linkIsRedWhileHoveredAndPurpleAfterSuccessfulOpen()
    {
        ShellSettings settings;
        CAboutDlg box(settings);
        box.show();
        CHyperLink* link = box.WebLink();
        QCOMPARE(link->CurrentColour(), QColor(0, 0, 238));
        // The palette is compared as well as CurrentColour(), because the palette is what the
        // label paints its text with.
        QCOMPARE(link->palette().color(link->foregroundRole()), QColor(0, 0, 238));

        Hover(link);
        QVERIFY(link->IsOver());
        QCOMPARE(link->palette().color(link->foregroundRole()), QColor(255, 0, 0));
        QVERIFY(link->font().underline());

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        QCOMPARE(link->palette().color(link->foregroundRole()), QColor(0, 0, 238));
        QVERIFY(link->font().underline());

        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(m_opened, QStringList { ShellSettings::kDefaultMakerHomePage });
        QVERIFY(link->IsVisited());
        QCOMPARE(link->palette().color(link->foregroundRole()), QColor(85, 26, 139));
        QVERIFY(m_notices.isEmpty());
        QVERIFY(box.isVisible());
    }

    // No Leave event is sent here: the pointer simply moves away, and the link has to find that
    // out by itself within the waiting time.
    void hoverEndsWhenCursorLeavesWithoutLeaveEvent()
    {
        CHyperLink link(QStringLiteral("https://example.org/"));
        link.show();
        QVERIFY(QTest::qWaitForWindowExposed(&link, testsupport::SafetyMs(5000)));
        // The real pointer goes over the link before the move is sent, so that both agree; a link
        // that compares itself with the pointer would otherwise end the hover too early.
        QCursor::setPos(link.mapToGlobal(QPoint(2, 2)));
        Hover(&link);
        QCOMPARE(link.CurrentColour(), QColor(255, 0, 0));
        QVERIFY(link.font().underline()); // hover underline mode
        QCursor::setPos(link.mapToGlobal(QPoint(-50, -50)));
        QTRY_COMPARE_WITH_TIMEOUT(link.CurrentColour(), QColor(0, 0, 238), testsupport::SafetyMs(1000));
        QVERIFY(!link.font().underline());
    }

    // Each row pairs a code from the opener with the sentence the user must read. A code without a
    // sentence of its own is named by number, so 12 gives "Unknown Error (12) occurred."
    void failedOpenStaysBlueAndReportsReason_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("reason");
        QTest::newRow("sharing violation") << 26 << "A sharing violation occurred. ";
        QTest::newRow("no association") << 31
                                        << "There is no application associated\nwith the given filename extension.";
        QTest::newRow("out of memory") << 0 << "The operating system is out\nof memory or resources.";
        QTest::newRow("other code") << 12 << "Unknown Error (12) occurred.";
    }

    void failedOpenStaysBlueAndReportsReason()
    {
        QFETCH(int, result);
        QFETCH(QString, reason);
        m_openResult = result;
        CHyperLink link(QStringLiteral("support@example.org"));
        link.SetURL(QStringLiteral("mailto:support@example.org"));
        link.show();
        Hover(&link);
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(m_opened, QStringList { QStringLiteral("mailto:support@example.org") });
        QVERIFY(!link.IsVisited());
        // Hover() had just turned the link red, yet blue is expected: a failed open leaves neither
        // the visited nor the hover colour.
        QCOMPARE(link.CurrentColour(), QColor(0, 0, 238));
        QCOMPARE(m_notices.size(), 1);
        QCOMPARE(m_notices[0].first, QMessageBox::Warning);
        QCOMPARE(m_notices[0].second, QStringLiteral("Unable to open hyperlink:\n\n") + reason);
    }

    void enterAndEscapeDoNotCloseButOkDoes()
    {
        ShellSettings settings;
        CAboutDlg box(settings);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, testsupport::SafetyMs(5000)));
        box.OkButton()->setFocus();
        // Both the dialog and its focused button get the keys, since a plain QDialog closes on
        // Escape and lets Enter press its default button. The casts give the list one element
        // type.
        for (QWidget* target : { static_cast<QWidget*>(&box), static_cast<QWidget*>(box.OkButton()) }) {
            QTest::keyClick(target, Qt::Key_Escape);
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
            QVERIFY(box.isVisible());
        }
        // Space presses the focused button itself, so this takes the same way as a click on OK and
        // must end with Accepted.
        QTest::keyClick(box.OkButton(), Qt::Key_Space);
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }
};

OBRENTA_SHELL_TEST_MAIN(AboutBoxTest)

#include "AboutBoxTest.moc"

/*
 * Checks the HTML message box: its caption, icon, buttons and answers, its shade function, its
 * keyboard handling and the links in its text. Since Run() blocks in a modal loop, a test that
 * runs a box first queues a zero timer that plays the user once the box is up. Opened links go to
 * an OpenedUrls object set as the desktop's URL handler, so no browser or file manager starts.
 */
#include "msgbox/CHtmlMessageBox.h"

#include "Timeouts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

// Catches what the desktop's "open" action would be given.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    // QDesktopServices finds this by its name at run time, so it has to stay a slot that takes one
    // QUrl.
    void open(const QUrl& url) { urls << url; }
};

class MessageBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void buttonsCaptionAndAnswers_data()
    {
        // Qt Test feeds these rows to the test of the same name without _data. Styles and answers
        // travel as int, and the style is cast back there.
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");
        QTest::newRow("notice") << int(jobs::kNotice) << QStringList { QStringLiteral("OK") } << QStringLiteral("OK")
                                << int(jobs::IDOK);
        QTest::newRow("question yes") << int(jobs::kQuestion)
                                      << QStringList { QStringLiteral("No"), QStringLiteral("Yes") }
                                      << QStringLiteral("Yes") << int(jobs::IDYES);
        QTest::newRow("question no") << int(jobs::kQuestion)
                                     << QStringList { QStringLiteral("No"), QStringLiteral("Yes") }
                                     << QStringLiteral("No") << int(jobs::IDNO);
    }

    void buttonsCaptionAndAnswers()
    {
        QFETCH(int, style);
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(int, answer);
        msgbox::CHtmlMessageBox box(nullptr, QStringLiteral("Line one<br>line two"), jobs::MessageStyle(style));
        QCOMPARE(box.windowTitle(), QStringLiteral("Obrenta Torvello"));
        QCOMPARE(box.textFormat(), Qt::RichText);
        QCOMPARE(box.icon(), style == int(jobs::kQuestion) ? QMessageBox::Question : QMessageBox::Information);
        QStringList texts;
        for (QAbstractButton* b : box.buttons())
            texts << b->text();
        // The order of buttons() depends on the platform, so the texts are sorted; the table lists
        // them sorted too, No before Yes.
        texts.sort();
        QCOMPARE(texts, buttons);

        // The box is the timer's context object, so the click is dropped if the box goes first.
        QTimer::singleShot(0, &box, [&box, press] {
            for (QAbstractButton* b : box.buttons())
                if (b->text() == press)
                    b->click();
        });
        QCOMPARE(int(box.Run()), answer);
    }

    void shadeRunsFromEdgeToMiddle()
    {
        using msgbox::CHtmlMessageBox;
        QCOMPARE(CHtmlMessageBox::ShadeAt(0.0), QColor(253, 236, 81));
        QCOMPARE(CHtmlMessageBox::ShadeAt(1.0), QColor(253, 236, 81));
        QCOMPARE(CHtmlMessageBox::ShadeAt(0.5), QColor(254, 243, 169));
        // Fast near the edges, slow near the middle: a quarter of the way in, most of the change
        // from the edge colour (blue 81) to the middle colour (blue 169) is done.
        QVERIFY(CHtmlMessageBox::ShadeAt(0.25).blue() > 81 + (169 - 81) * 2 / 3);
        // The limit above is 81 + 58 = 139. A straight blend would give 81 + 44 = 125 at this
        // point and fail it.
        QCOMPARE(CHtmlMessageBox::ShadeAt(0.25), CHtmlMessageBox::ShadeAt(0.75));
    }

    // Enter presses the default button, Space the focused one; a click on a link leaves the focus
    // on the buttons, so Enter afterwards closes the box instead of opening the link again.
    void keysPressTheButtons()
    {
        struct Case {
            jobs::MessageStyle style;
            QMessageBox::StandardButton focus; // NoButton: as the box opens
            Qt::Key key;
            jobs::Answer answer;
        };
        // Space on a freshly opened question answers Yes, so Yes has to hold the focus as well as
        // be the default. The row after it moves the focus to No and shows that Space follows it.
        const Case cases[] = {
            { jobs::kQuestion, QMessageBox::NoButton, Qt::Key_Return, jobs::IDYES },
            { jobs::kQuestion, QMessageBox::NoButton, Qt::Key_Space, jobs::IDYES },
            { jobs::kQuestion, QMessageBox::No, Qt::Key_Space, jobs::IDNO },
            { jobs::kNotice, QMessageBox::NoButton, Qt::Key_Enter, jobs::IDOK },
        };
        for (const Case& c : cases) {
            msgbox::CHtmlMessageBox box(nullptr, QStringLiteral("Question?"), c.style);
            QTimer::singleShot(0, &box, [&box, c] {
                // Without an active window focusWidget() can be null, and the key would have no
                // target.
                QVERIFY(QTest::qWaitForWindowActive(&box, testsupport::SafetyMs(5000)));
                if (c.focus != QMessageBox::NoButton)
                    box.button(c.focus)->setFocus();
                QTest::keyClick(QApplication::focusWidget(), c.key);
            });
            QCOMPARE(int(box.Run()), int(c.answer));
        }

        OpenedUrls opened;
        // The handler is global to the process and holds a plain pointer to the local object, so
        // it is unset again before the test ends.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
        msgbox::CHtmlMessageBox box(nullptr,
            QStringLiteral("<a href='https://example.org/a'>a link long enough to be clicked on</a>"), jobs::kQuestion);
        // The object name that QMessageBox gives its own text label.
        auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QWidget* focusAfterClick = nullptr;
        QTimer::singleShot(0, &box, [&] {
            QVERIFY(QTest::qWaitForWindowActive(&box, testsupport::SafetyMs(5000)));
            // Eight pixels in from the left edge lands on the link text at half the label's
            // height.
            QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(label->contentsRect().left() + 8, label->height() / 2));
            focusAfterClick = QApplication::focusWidget();
            // If the click had moved the focus to the label, this key would open the link again
            // and two URLs would be recorded.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(int(box.Run()), int(jobs::IDYES));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(opened.urls, QList<QUrl> { QUrl(QStringLiteral("https://example.org/a")) });
        QVERIFY(focusAfterClick != label);
    }

    void linkOpensItsFolder()
    {
        OpenedUrls opened;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        const QString folder = QDir::tempPath();
        // The path goes into both an attribute and the text, so characters such as & must be
        // escaped for either place.
        const QString escaped = folder.toHtmlEscaped();
        msgbox::CHtmlMessageBox box(nullptr,
            QStringLiteral("Saved file(s) location is:<br><a href='") + escaped + QStringLiteral("'>") + escaped
                + QStringLiteral("</a>"),
            jobs::kNotice);
        auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QVERIFY(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        // The signal is raised directly with the plain path, so the box needs no Run(). The
        // comparison below expects that path turned into a file URL.
        QMetaObject::invokeMethod(label, "linkActivated", Q_ARG(QString, folder));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(opened.urls, QList<QUrl> { QUrl::fromLocalFile(folder) });
    }
};

QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"

// Every look keeps every text readable: the contrast of text against its background, taken from
// the palettes the widgets really paint with, is at least WCAG AA's 4.5:1 for the window's key
// parts, enabled and disabled.
#include "ShellTestMain.h"

#include "shell/ApplicationLook.h"
#include "shell/CMainFrame.h"
#include "shell/ShellSettings.h"

#include "msgbox/CHtmlMessageBox.h"
#include "view/CVarnstowView.h"
#include "workfolder/PrivateTempFolder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>

#include <cmath>

using shell::ShellSettings;

namespace {

// WCAG 2 relative luminance and contrast ratio, worked out here rather than taken from the program.
double Luminance(const QColor& colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class LookContrastTest : public QObject {
    Q_OBJECT

    QStringList m_failures;

    void Expect(const QString& what, const QColor& text, const QColor& background)
    {
        const double ratio = Contrast(text, background);
        if (ratio < 4.5)
            m_failures << QStringLiteral("%1: %2 on %3 is %4:1")
                              .arg(what, text.name(), background.name())
                              .arg(ratio, 0, 'f', 2);
    }

    // Enabled and disabled, as `widget` paints `text` over `background`.
    void ExpectWidget(
        const QString& what, const QWidget* widget, QPalette::ColorRole text, QPalette::ColorRole background)
    {
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Disabled })
            Expect(what + (group == QPalette::Disabled ? QStringLiteral(" (disabled)") : QString()),
                widget->palette().color(group, text), widget->palette().color(group, background));
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        ShellSettings().SetApplicationLook(shell::ApplicationLook::kDefault);
        shell::ApplicationLook::Apply(shell::ApplicationLook::kDefault);
    }

    void everyLookIsReadable_data()
    {
        QTest::addColumn<int>("look");
        for (int id = shell::ApplicationLook::kFirst; id <= shell::ApplicationLook::kLast; ++id)
            QTest::newRow(QByteArray::number(id).constData()) << id;
    }

    void everyLookIsReadable()
    {
        QFETCH(int, look);
        QTemporaryDir temp;
        recovery::PrivateTempFolder::SetOverride(temp.path());
        m_failures.clear();
        ShellSettings settings;
        settings.SetApplicationLook(look);
        {
            shell::CMainFrame frame(settings);
            QCOMPARE(shell::ApplicationLook::Current(), look);

            // The look's own pairs, which every standard control paints with.
            const QPalette palette = QApplication::palette();
            const std::tuple<const char*, QPalette::ColorRole, QPalette::ColorRole> roles[] = {
                { "window text", QPalette::WindowText, QPalette::Window },
                { "button text", QPalette::ButtonText, QPalette::Button },
                { "field text", QPalette::Text, QPalette::Base },
            };
            for (const auto& [what, text, background] : roles)
                for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Disabled })
                    Expect(QString::fromLatin1(what) + QStringLiteral(" group %1").arg(int(group)),
                        palette.color(group, text), palette.color(group, background));
            Expect(QStringLiteral("selection"), palette.color(QPalette::HighlightedText),
                palette.color(QPalette::Highlight));
            Expect(
                QStringLiteral("tooltip"), palette.color(QPalette::ToolTipText), palette.color(QPalette::ToolTipBase));

            // The view: captions and "Extract Media.." on the caption colour, the picture buttons'
            // captions on their faces, the log.
            for (QWidget* control : frame.View()->Controls()) {
                if (auto* label = qobject_cast<QLabel*>(control))
                    ExpectWidget(label->text(), label, QPalette::WindowText, QPalette::Window);
                else if (auto* box = qobject_cast<QCheckBox*>(control))
                    ExpectWidget(box->text(), box, QPalette::WindowText, QPalette::Window);
                else if (auto* button = qobject_cast<QPushButton*>(control))
                    ExpectWidget(button->text(), button, QPalette::ButtonText, QPalette::Button);
            }
            QCOMPARE(frame.View()->ExtractMediaBox()->palette().color(QPalette::Window), QColor(252, 230, 154));
            ExpectWidget(QStringLiteral("log"), frame.View()->Log(), QPalette::Text, QPalette::Base);

            // The status bar: the text pane and CAP, NUM and SCRL, on or off (disabled).
            const QColor bar = frame.statusBar()->palette().color(QPalette::Window);
            for (const QLabel* pane :
                { frame.StatusTextPane(), frame.Indicator(0), frame.Indicator(1), frame.Indicator(2) })
                for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Disabled })
                    Expect(pane->text() + QStringLiteral(" group %1").arg(int(group)),
                        pane->palette().color(group, QPalette::WindowText), bar);
        }

        // The message box: text and links on its pale yellow shade, edges and middle; its buttons.
        msgbox::CHtmlMessageBox box(nullptr, QStringLiteral("Text <a href='x'>link</a>"), jobs::kQuestion);
        const QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        for (const double x : { 0.0, 0.25, 0.5 }) {
            Expect(QStringLiteral("message text at %1").arg(x), label->palette().color(QPalette::WindowText),
                msgbox::CHtmlMessageBox::ShadeAt(x));
            Expect(QStringLiteral("message link at %1").arg(x), label->palette().color(QPalette::Link),
                msgbox::CHtmlMessageBox::ShadeAt(x));
        }
        for (const QAbstractButton* button : box.buttons())
            ExpectWidget(button->text(), button, QPalette::ButtonText, QPalette::Button);

        recovery::PrivateTempFolder::SetOverride(QString());
        QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    }
};

OBRENTA_SHELL_TEST_MAIN(LookContrastTest)

#include "LookContrastTest.moc"

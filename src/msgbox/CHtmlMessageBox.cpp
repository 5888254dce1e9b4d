#include "msgbox/CHtmlMessageBox.h"

#include "jobs/LogTexts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <numbers>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace msgbox {

namespace {
    const QColor kEdge(253, 236, 81);
    const QColor kMiddle(254, 243, 169);
    const QColor kLink(0, 0, 238);
    const QColor kVisitedLink(85, 26, 139);
}

CHtmlMessageBox::CHtmlMessageBox(QWidget* owner, const QString& html, jobs::MessageStyle style)
    : QMessageBox(owner)
    , m_style(style)
{
    setWindowTitle(jobs::texts::kCaption);
    setTextFormat(Qt::RichText);
    setText(html);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The shade is pale yellow in every look, so the text stays dark whatever the look's own text
    // colour is (white in the black look).
    QPalette pal = palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        pal.setColor(group, QPalette::WindowText, Qt::black);
        pal.setColor(group, QPalette::Text, Qt::black);
        pal.setColor(group, QPalette::Link, kLink);
        pal.setColor(group, QPalette::LinkVisited, kVisitedLink);
    }
    setPalette(pal);
    if (style == jobs::kQuestion) {
        setIcon(QMessageBox::Question);
        setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        setDefaultButton(QMessageBox::Yes);
        button(QMessageBox::Yes)->setText(QStringLiteral("Yes"));
        button(QMessageBox::No)->setText(QStringLiteral("No"));
    } else if (style == jobs::kCautiousQuestion) {
        // Enter and Escape both keep what Yes would lose.
        setIcon(QMessageBox::Warning);
        setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
        setDefaultButton(QMessageBox::Cancel);
        setEscapeButton(QMessageBox::Cancel);
        // Alt and the underlined letter reach Yes, as Enter no longer does.
        button(QMessageBox::Yes)->setText(QStringLiteral("&Yes"));
        button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    } else if (style == jobs::kReplaceQuestion) {
        setIcon(QMessageBox::Question);
        setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        setDefaultButton(QMessageBox::No);
        setEscapeButton(QMessageBox::Cancel);
        button(QMessageBox::Yes)->setText(QStringLiteral("&Replace"));
        button(QMessageBox::No)->setText(QStringLiteral("&Keep both"));
        button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    } else {
        setIcon(QMessageBox::Information);
        setStandardButtons(QMessageBox::Ok);
        setDefaultButton(QMessageBox::Ok);
        button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    }
    // Links are ours to open: the completion notice links a folder path, which is no URL.
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setOpenExternalLinks(false);
        // A click on a link leaves the focus on the buttons, so Enter then presses the default
        // button instead of opening the link again; Tab still reaches the link.
        label->setFocusPolicy(Qt::TabFocus);
        connect(label, &QLabel::linkActivated, this, [this](const QString& link) {
            if (!OpenLink(link)) {
                CHtmlMessageBox failure(this, CannotOpenText(link), jobs::kNotice);
                failure.Run();
            }
        });
    }
}

QString CHtmlMessageBox::CannotOpenText(const QString& target)
{
    return QStringLiteral("%1 could not be opened: no web browser or file manager was found.<br>"
                          "Open it yourself, or install one.")
        .arg(target.toHtmlEscaped());
}

jobs::Answer CHtmlMessageBox::Run()
{
    // Enter presses the default button (Yes or OK), Space the focused one: start on the default.
    if (QPushButton* start = defaultButton())
        start->setFocus();
#ifdef Q_OS_WIN
    MessageBeep(jobs::IsQuestion(m_style) ? MB_ICONQUESTION : MB_ICONINFORMATION);
#else
    QApplication::beep();
#endif
    const int result = exec();
    if (!jobs::IsQuestion(m_style))
        return jobs::IDOK;
    if (result == QMessageBox::Yes)
        return jobs::IDYES;
    if (result == QMessageBox::No)
        return jobs::IDNO;
    return jobs::NeutralAnswer(m_style);
}

QColor CHtmlMessageBox::ShadeAt(double x)
{
    // sin() rises steeply at the edges and flattens towards the middle.
    const double f = std::sin(std::numbers::pi * std::clamp(x, 0.0, 1.0));
    auto mix = [f](int edge, int middle) { return int(std::lround(edge + (middle - edge) * f)); };
    return QColor(
        mix(kEdge.red(), kMiddle.red()), mix(kEdge.green(), kMiddle.green()), mix(kEdge.blue(), kMiddle.blue()));
}

bool CHtmlMessageBox::OpenLink(const QString& target)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (QFileInfo::exists(trimmed))
        return QDesktopServices::openUrl(QUrl::fromLocalFile(trimmed));
    return QDesktopServices::openUrl(QUrl::fromUserInput(trimmed));
}

void CHtmlMessageBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient shade(0, 0, width(), 0);
    constexpr int kSteps = 16;
    for (int i = 0; i <= kSteps; ++i) {
        const double x = double(i) / kSteps;
        shade.setColorAt(x, ShadeAt(x));
    }
    painter.fillRect(rect(), shade);
}

} // namespace msgbox

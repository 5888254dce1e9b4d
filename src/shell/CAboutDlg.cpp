/*
 * Builds a fixed-size box of labels, links and one button in the constructor, then only handles
 * painting and keys. Positions are given in dialog units, which FromDialogUnits turns into pixels
 * before MakeText or MakeLink places a child there. The texts come from constants and from the
 * settings object, which is read during construction and not kept. A click on a link is handled by
 * the link itself, while the button ends the dialog through QDialog::accept.
 */
#include "shell/CAboutDlg.h"

#include "shell/CHyperLink.h"
#include "shell/ShellSettings.h"
#include "shell/ShellTexts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace shell {

namespace {

    // The dialog is laid out in dialog units of an 8-point dialog font: 4 units across and 8 down are
    // one average character (6 x 13 pixels).
    QRect FromDialogUnits(int x, int y, int width, int height)
    {
        // Integer division drops the fraction: the dialog's 234 x 201 units become 351 x 326
        // pixels (201 * 13 / 8 is 326.6).
        const auto across = [](int units) { return units * 6 / 4; };
        const auto down = [](int units) { return units * 13 / 8; };
        return QRect(across(x), down(y), across(width), down(height));
    }

    // Reads the parent's width, so the dialog must have its final size first. The version text
    // starts at pixel 61 and is 279 wide, so it ends at 339; in a dialog 351 wide it is stretched
    // by 4 and ends at 343.
    QLabel* MakeText(QWidget* parent, int id, const QRect& rect)
    {
        auto* label = new QLabel(parent);
        label->setObjectName(QStringLiteral("control%1").arg(id));
        // Up to the right margin: the platform's fonts run wider than the layout's dialog font.
        label->setGeometry(rect.adjusted(0, 0, parent->width() - 8 - rect.right(), 0));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setAutoFillBackground(false);
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setTextFormat(Qt::PlainText);
        return label;
    }

    // Only the top-left corner of `rect` counts, because the link fits its size to its text. The
    // top alignment is set before SetURL, whose refit would otherwise centre the link vertically
    // on its old place.
    CHyperLink* MakeLink(QWidget* parent, int id, const QRect& rect, const QString& shown, const QString& target)
    {
        auto* link = new CHyperLink(shown, parent);
        link->setObjectName(QStringLiteral("control%1").arg(id));
        link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        link->move(rect.topLeft());
        link->SetURL(target);
        link->SetUnderline(CHyperLink::kUnderlineAlways);
        return link;
    }

} // namespace

CAboutDlg::CAboutDlg(const ShellSettings& settings, QWidget* parent)
    : QDialog(parent)
    , m_background(QStringLiteral(":/shell/about.png"))
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(FromDialogUnits(0, 0, 234, 201).size());
    // The 8-point dialog font the unit arithmetic assumes.
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);

    m_versionText = MakeText(this, IDC_VERSION_TEXT, FromDialogUnits(41, 68, 186, 10));
    m_noticeText = MakeText(this, IDC_NOTICE_TEXT, FromDialogUnits(41, 85, 185, 8));
    m_productLine = MakeText(this, IDC_PRODUCT_LINE, FromDialogUnits(54, 99, 169, 8));

    const QString app = texts::kAppTitle;
    m_productLine->setText(texts::kProductLineFormat.arg(app));
    m_versionText->setText(texts::kVersionLineFormat.arg(app).arg(texts::kVersionMajor).arg(texts::kVersionMinor));
    setWindowTitle(texts::kAboutCaptionFormat.arg(app + QLatin1Char(' ') + texts::kVersionText));
    m_noticeText->setText(settings.NoticeLine());

    QFont title(QStringLiteral("Arial"));
    title.setStyleHint(QFont::SansSerif);
    title.setPixelSize(16);
    title.setWeight(QFont::Bold);
    m_versionText->setFont(title);

    const QString web = settings.MakerHomePage();
    const QString support = settings.SupportAddress();
    const QString sales = settings.SalesAddress();
    m_webLink = MakeLink(this, IDC_WEB_LINK, FromDialogUnits(72, 114, 93, 8), web, web);
    m_supportLink = MakeLink(
        this, IDC_SUPPORT_LINK, FromDialogUnits(72, 125, 84, 8), support, QStringLiteral("mailto:") + support);
    m_salesLink
        = MakeLink(this, IDC_SALES_LINK, FromDialogUnits(72, 136, 76, 8), sales, QStringLiteral("mailto:") + sales);

    m_ok = new QPushButton(QIcon(QStringLiteral(":/shell/ok.png")), texts::kOk, this);
    m_ok->setIconSize(QSize(20, 20));
    // 14 units give 22 pixels; 4 more above and below make the button 30 high, enough for the
    // 20-pixel icon. It then ends at pixel 325, just inside the dialog.
    m_ok->setGeometry(FromDialogUnits(91, 184, 50, 14).adjusted(0, -4, 0, 4));
    // Enter must not press it: the box closes only by a click, Space or the caption button.
    m_ok->setAutoDefault(false);
    m_ok->setDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_ok->setFocus();
}

void CAboutDlg::paintEvent(QPaintEvent* event)
{
    if (m_background.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

// QDialog would reject on Escape. Accepting the event here also stops it from travelling on to a
// parent; other keys keep their usual handling.
void CAboutDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace shell

/*
 * Draws a label as a link and follows it on a left click released inside it. Mouse events and a
 * timer set or clear the hover flag, and UpdateLook turns that flag, the visited flag and the
 * underline mode into a font and a text colour. FitToText sizes the label to its text, so the
 * clickable area is the text itself. FollowLink hands the target to LinkOpener and either marks
 * the link visited or reports the error.
 */
#include "shell/CHyperLink.h"

#include "shell/LinkOpener.h"
#include "shell/PlainMessageBox.h"
#include "shell/ShellTexts.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

namespace shell {

// MakeFonts must come first: UpdateLook and FitToText both use the two fonts it prepares.
CHyperLink::CHyperLink(const QString& text, QWidget* parent)
    : QLabel(text, parent)
    , m_target(text)
{
    setTextFormat(Qt::PlainText);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    MakeFonts();
    UpdateLook();
    FitToText();
    setToolTip(m_target);
}

CHyperLink::~CHyperLink()
{
    m_hoverTimer.stop();
}

void CHyperLink::SetURL(const QString& target)
{
    m_target = target;
    FitToText();
    setToolTip(m_target);
}

// No refit is needed here, because FitToText measures with the underlined font in every mode.
void CHyperLink::SetUnderline(int mode)
{
    if (mode == m_underline)
        return;
    m_underline = mode;
    UpdateLook();
}

void CHyperLink::SetVisited(bool visited)
{
    m_visited = visited;
    UpdateLook();
}

QColor CHyperLink::CurrentColour() const
{
    if (m_over)
        return kHoverColour;
    return m_visited ? kVisitedColour : kLinkColour;
}

// Hover ends before the target is opened, so the link does not stay red behind a browser or the
// message box. SetVisited refreshes the look itself; the failure branch has to do so on its own.
int CHyperLink::FollowLink()
{
    m_over = false;
    m_hoverTimer.stop();
    const int result = LinkOpener::Open(m_target);
    if (LinkOpener::Succeeded(result)) {
        SetVisited(true);
    } else {
        UpdateLook();
        QApplication::beep();
        PlainMessageBox::Show(
            QMessageBox::Warning, texts::kUnableToOpenHyperlink + texts::HyperlinkErrorText(result), window());
    }
    return result;
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_over) {
        m_over = true;
        UpdateLook();
        m_hoverTimer.start(200, this);
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        FollowLink();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event)
{
    LeaveLink();
    QLabel::leaveEvent(event);
}

void CHyperLink::timerEvent(QTimerEvent* event)
{
    // Checks the real cursor position, so hover also ends when no leave event arrives.
    if (event->timerId() != m_hoverTimer.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    // The link is drawn without a background, so the parent repaints what lies behind it.
    if (!rect().contains(mapFromGlobal(QCursor::pos())))
        LeaveLink();
    if (parentWidget())
        parentWidget()->update();
}

void CHyperLink::changeEvent(QEvent* event)
{
    // UpdateLook's own setFont raises this event too. Without the flag, that change would be taken
    // for a new base font and start UpdateLook again.
    if (event->type() == QEvent::FontChange && !m_settingFont) {
        MakeFonts();
        UpdateLook();
        FitToText();
    }
    QLabel::changeEvent(event);
}

void CHyperLink::MakeFonts()
{
    m_plainFont = font();
    m_plainFont.setUnderline(false);
    m_underlinedFont = m_plainFont;
    m_underlinedFont.setUnderline(true);
}

// Keeps the edge or centre that the alignment names. With vertical centring, a label at top 100
// and 20 high has its centre at 109; a fitted height of 14 moves the top to 102.
void CHyperLink::FitToText()
{
    if (!m_fitToText)
        return;
    const QSize text = QFontMetrics(m_underlinedFont).size(Qt::TextSingleLine, QLabel::text());
    const int frame = 2 * frameWidth();
    const QRect old = geometry();
    QRect fitted(old.topLeft(), QSize(text.width() + frame, text.height() + frame));
    if (alignment() & Qt::AlignVCenter)
        fitted.moveTop(old.center().y() - fitted.height() / 2);
    if (alignment() & Qt::AlignHCenter)
        fitted.moveLeft(old.center().x() - fitted.width() / 2);
    else if (alignment() & Qt::AlignRight)
        fitted.moveRight(old.right());
    setGeometry(fitted);
}

void CHyperLink::UpdateLook()
{
    const bool underlined = m_underline == kUnderlineAlways || (m_underline == kUnderlineHover && m_over);
    m_settingFont = true;
    setFont(underlined ? m_underlinedFont : m_plainFont);
    m_settingFont = false;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, CurrentColour());
    setPalette(colours);
    update();
}

void CHyperLink::LeaveLink()
{
    // The leave event and the timer can both end the same hover; the second call stops here.
    if (!m_over)
        return;
    m_over = false;
    m_hoverTimer.stop();
    UpdateLook();
    update(rect().adjusted(0, 0, 0, 10));
}

} // namespace shell

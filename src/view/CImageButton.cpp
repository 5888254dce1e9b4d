/*
 * Paints a push button by hand: the style draws the bevel, then the icon and caption are placed
 * over it as one group. CaptionFont() and paintEvent() count the same margins and gap, so a change
 * to one must be matched in the other. sizeHint() measures with the unreduced font, so the caption
 * shrinks only when the layout grants less width than that.
 */
#include "view/CImageButton.h"

#include <QPen>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace view {

CImageButton::CImageButton(const QIcon& icon, const QSize& imageSize, const QString& caption, QWidget* parent)
    : QPushButton(icon, caption, parent)
{
    setIconSize(imageSize);
}

QFont CImageButton::CaptionFont() const
{
    QFont f = font();
    // With a width of 80 and a 24-pixel icon, 80 - 6 - 24 - 3 leaves 47 pixels for the caption.
    const int room = width() - 2 * kMargin - iconSize().width() - kGap;
    int pixels = QFontInfo(f).pixelSize();
    // The floor of 8 pixels ends the loop even when room is negative.
    while (pixels > 8 && QFontMetrics(f).horizontalAdvance(text()) > room) {
        f.setPixelSize(--pixels);
    }
    return f;
}

QSize CImageButton::sizeHint() const
{
    const QFontMetrics m(font());
    return { 2 * kMargin + iconSize().width() + kGap + m.horizontalAdvance(text()),
        std::max(iconSize().height(), m.height()) + 2 * kMargin };
}

void CImageButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, option);

    const QFont captionFont = CaptionFont();
    const QFontMetrics metrics(captionFont);
    const int textWidth = metrics.horizontalAdvance(text());
    const QSize image = iconSize();
    const int groupWidth = image.width() + kGap + textWidth;
    const bool down = isDown() || isChecked();
    const int shift = down ? style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this) : 0;
    const int shiftY = down ? style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this) : 0;
    // Width 100, icon 24 and text 40 make a group of 67, so x starts at 16. A group wider than the
    // button starts at the margin instead.
    int x = std::max(kMargin, (width() - groupWidth) / 2) + shift;
    const int centreY = height() / 2 + shiftY;

    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap pixmap = icon().pixmap(image, devicePixelRatioF(), mode);
    p.drawPixmap(QPoint(x, centreY - image.height() / 2), pixmap);
    x += image.width() + kGap;

    p.setFont(captionFont);
    // Adding twice shiftY to the height moves the vertical centre by shiftY, keeping the caption
    // level with the icon while pressed.
    const QRect textRect(x, 0, width() - x - kMargin + 1, height() + 2 * shiftY);
    p.drawItemText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
        QPalette::ButtonText);

    // The keyboard's place, plain to see in every look: the styles' own dotted focus rectangle
    // hardly shows on these buttons' bevels.
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight), 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and straddles its path, so the inset of 2 keeps the ring inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 3, 3);
    }
}

} // namespace view

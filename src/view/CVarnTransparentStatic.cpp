/*
 * Draws its text on a see-through widget that erases nothing itself, so a change of text has the
 * parent paint that area afresh.
 */
#include "view/CVarnTransparentStatic.h"

#include <QPainter>

namespace view {

CVarnTransparentStatic::CVarnTransparentStatic(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void CVarnTransparentStatic::SetText(const QString& text)
{
    m_text = text;
    // geometry() is already in the parent's coordinates, and repaint() acts at once instead of
    // waiting for the event loop.
    if (QWidget* parent = parentWidget())
        parent->repaint(geometry());
    else
        repaint();
}

QSize CVarnTransparentStatic::sizeHint() const
{
    return fontMetrics().size(0, m_text);
}

void CVarnTransparentStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs, m_text);
}

} // namespace view

#include "view/CEstProgressCtrl.h"

#include "view/ViewTexts.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace view {

CEstProgressCtrl::CEstProgressCtrl(QWidget* parent)
    : QWidget(parent)
    , m_clock([] {
        QDateTime now = QDateTime::currentDateTime();
        return now.addMSecs(-now.time().msec());
    })
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    Reset();
}

void CEstProgressCtrl::Reset()
{
    m_estimatedCompletion = QDateTime();
    m_remainingValid = false;
    m_start = QDateTime();
    m_fraction = 0;
}

void CEstProgressCtrl::SetRange(int lower, int upper)
{
    Reset();
    m_lower = lower;
    m_upper = upper;
    update();
}

void CEstProgressCtrl::SetPos(int pos)
{
    m_pos = pos;
    update();
}

void CEstProgressCtrl::UpdateEstimate()
{
    m_fraction = m_upper == 0 ? 0.0 : double(m_pos) / double(m_upper);
    if (!(m_fraction > 0))
        return;
    const QDateTime now = m_clock();
    if (!m_start.isValid())
        m_start = now;
    const double elapsed = double(m_start.secsTo(now));
    const double total = elapsed / m_fraction;
    m_estimatedCompletion = m_start.addMSecs(qint64(std::llround(total * 1000.0)));
    m_remainingValid = true;
}

QString CEstProgressCtrl::GetProgressText() const
{
    if (!m_remainingValid)
        return QString();
    return texts::ProgressText(m_fraction * 100.0, FormatTimeOfDay(m_estimatedCompletion.time()));
}

QString CEstProgressCtrl::FormatTimeOfDay(const QTime& time)
{
    // The long format carries the seconds; its time-zone part means nothing for a time of day.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    if (format.isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return QLocale::system().toString(time, format);
}

void CEstProgressCtrl::paintEvent(QPaintEvent*)
{
    UpdateEstimate();
    const qreal dpr = devicePixelRatioF();
    // The platform's own button-face and highlight colours, as the style defines them: an
    // application look may make its highlight pale, and the text drawn by exclusive-or would then
    // fade into the bar.
    const QPalette system = style()->standardPalette();
    const QColor face = system.color(QPalette::Active, QPalette::Button);
    const QColor bar = system.color(QPalette::Active, QPalette::Highlight);

    QImage picture(size() * dpr, QImage::Format_RGB32);
    picture.setDevicePixelRatio(dpr);
    QPainter p(&picture);
    p.fillRect(rect(), face);
    const int filled = int(width() * std::min(m_fraction, 1.0));
    if (filled > 0)
        p.fillRect(QRect(0, 0, filled, height()), bar);

    const QString text = GetProgressText();
    if (!text.isEmpty()) {
        // The text is drawn in the highlight's inverse on black and combined by exclusive-or:
        // white over the filled part, a contrasting colour over the rest, never lost.
        QImage textPicture(picture.size(), QImage::Format_RGB32);
        textPicture.setDevicePixelRatio(dpr);
        textPicture.fill(Qt::black);
        {
            QPainter t(&textPicture);
            t.setFont(font());
            t.setPen(QColor(QRgb(~bar.rgb() & 0xffffff)));
            t.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
        }
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.drawImage(QPoint(0, 0), textPicture);
    }
    p.end();
    QPainter(this).drawImage(QPoint(0, 0), picture);
}

} // namespace view

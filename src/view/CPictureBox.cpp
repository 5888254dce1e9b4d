#include "view/CPictureBox.h"

#include "view/ViewTexts.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace view {

CPictureBox::CPictureBox(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPictureBox::SetPicture(const QString& path, int code)
{
    m_code = code;
    m_picture = QImage();
    m_hasPicture = false;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    m_hasPicture = true;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The file is read whole and closed at once, so a work folder can be deleted while shown.
    m_picture = reader.read();
}

QString CPictureBox::ShownMessage() const
{
    return m_hasPicture ? QString() : texts::PreviewMessage(m_code);
}

void CPictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    if (!m_hasPicture) {
        const QString message = texts::PreviewMessage(m_code);
        if (message.isEmpty())
            return;
        // Black on an opaque white text ground, line by line, no word wrap; the pane clips.
        p.setPen(Qt::black);
        const QFontMetrics metrics(font());
        int y = 20;
        for (const QString& line : message.split(QLatin1Char('\n'))) {
            const QRect box(10, y, metrics.horizontalAdvance(line), metrics.height());
            p.fillRect(box, Qt::white);
            p.drawText(box, Qt::TextSingleLine, line);
            y += metrics.height();
        }
        return;
    }
    if (m_picture.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Sizes in device-independent pixels, so a picture keeps its size on a 2x screen.
    const QSize own = m_picture.size() / m_picture.devicePixelRatio();
    switch (m_mode) {
    case TopLeft:
        p.drawImage(QRect(QPoint(0, 0), own), m_picture);
        break;
    case Centred:
        p.drawImage(QRect(QPoint(width() / 2 - own.width() / 2, height() / 2 - own.height() / 2), own), m_picture);
        break;
    default:
        p.drawImage(rect(), m_picture);
        break;
    }
}

} // namespace view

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
    setAccessibleName(texts::kPreviewPaneName);
    setAccessibleDescription(ShownMessage());
}

void CPictureBox::SetPicture(const QString& path, int code)
{
    m_code = code;
    m_picture = QImage();
    m_hasPicture = false;
    m_note.clear();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        setAccessibleDescription(ShownMessage());
        return;
    }
    m_hasPicture = true;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The file is read whole and closed at once, so a work folder can be deleted while shown.
    m_picture = reader.read();
    setAccessibleDescription(m_picture.isNull() ? ShownMessage() : texts::kPreviewPictureDescription);
}

int CPictureBox::ShownCode() const
{
    // A file that is there but does not decode has no picture to show: say so rather than leave
    // the pane blank.
    if (m_hasPicture && m_picture.isNull())
        return kNoImageCode;
    return m_hasPicture ? -1 : m_code;
}

QString CPictureBox::ShownMessage() const
{
    const int code = ShownCode();
    return code < 0 ? QString() : texts::PreviewMessage(code);
}

QRect CPictureBox::PictureRect() const
{
    if (m_picture.isNull())
        return {};
    // Sizes in device-independent pixels, so a picture keeps its size on a 2x screen.
    const QSize own = m_picture.size() / m_picture.devicePixelRatio();
    switch (m_mode) {
    case TopLeft:
        return QRect(QPoint(0, 0), own);
    case Centred:
        return QRect(QPoint(width() / 2 - own.width() / 2, height() / 2 - own.height() / 2), own);
    default: {
        // As large as the pane allows, in the picture's own proportions, centred.
        const QSize fitted = own.scaled(size(), Qt::KeepAspectRatio);
        return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }
    }
}

void CPictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    if (!m_hasPicture || m_picture.isNull()) {
        const QString message = ShownMessage();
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
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(PictureRect(), m_picture);
    if (m_note.isEmpty())
        return;
    // Dark red on white across the bottom, wrapped to the pane: readable over any picture.
    const QRect area = rect().adjusted(4, 0, -4, -4);
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignBottom;
    QRect text = p.fontMetrics().boundingRect(area.adjusted(4, 0, -4, -4), flags, m_note);
    text.moveBottom(area.bottom() - 4);
    p.fillRect(text.adjusted(-4, -4, 4, 4), Qt::white);
    p.setPen(QColor(0x99, 0x00, 0x00));
    p.drawText(text, flags, m_note);
}

void CPictureBox::SetNote(const QString& note)
{
    m_note = note;
    setAccessibleDescription(note.isEmpty() ? (m_picture.isNull() ? ShownMessage() : texts::kPreviewPictureDescription)
                                            : texts::kPreviewPictureDescription + QLatin1Char(' ') + note);
}

} // namespace view

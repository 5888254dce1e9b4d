/*
 * Shows a picture, with optional text over it, in a frameless window that closes itself. SetBitmap
 * gives the window its size, place and shape, and Show then starts the fade-in and the display
 * timer. The timer or, with kHideOnInput, a key or mouse press leads to Hide, which closes the
 * window directly or at the end of a fade-out. Closing also deletes the object, so a caller must
 * not rely on its pointer after Hide.
 */
#include "shell/CSplashScreenEx.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimerEvent>

#include <vector>

namespace shell {

CSplashScreenEx::CSplashScreenEx(QWidget* parent, const QString& text, int displayTimeMs, unsigned style)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
    , m_owner(parent)
    , m_textFont(QGuiApplication::font())
    , m_text(text)
    , m_style(style)
    , m_displayTimeMs(displayTimeMs)
{
    setObjectName(QStringLiteral("SplashScreenExClass"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The close() at the end of Hide frees the object through this attribute, so an instance on
    // the stack would be destroyed twice.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The base initialiser sets the no-shadow hint for every style. It is taken back here, before
    // the first show, because changing the flags of a visible widget hides it.
    if (style & kShadow)
        setWindowFlag(Qt::NoDropShadowWindowHint, false);
    resize(0, 0);
}

bool CSplashScreenEx::SetBitmap(const QString& path, int red, int green, int blue)
{
    const QPixmap picture(path);
    if (picture.isNull())
        return false;
    return SetBitmap(picture, red, green, blue);
}

bool CSplashScreenEx::SetBitmap(const QPixmap& picture, int red, int green, int blue)
{
    if (picture.isNull())
        return false;
    m_picture = picture;
    // Each new picture resets the text area to the whole picture, so SetTextRect has an effect
    // only after SetBitmap.
    m_textRect = QRect(QPoint(0, 0), picture.size());
    resize(picture.size());
    // Centring uses width() and height(), so this has to follow the resize.
    PlaceWindow();
    if (red != -1 && green != -1 && blue != -1)
        setMask(ShapeFromColourKey(picture.toImage(), qRgb(red, green, blue)));
    return true;
}

void CSplashScreenEx::Show()
{
    // Noted before show(), because the splash itself may become the active window; changeEvent
    // gives the activation back to this one.
    m_focusOwner = QApplication::activeWindow();
    const bool fade = (m_style & kFadeIn) && CanFade();
    // Made transparent before show(), or the picture would flash at full opacity before the fade.
    if (fade)
        setWindowOpacity(0.0);
    show();
    if (fade) {
        auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
        animation->setDuration(kFadeInMs);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The time runs from the start of the fade-in: with 2000 ms and a 500 ms fade, the picture
    // stands at full opacity for about 1500 ms.
    if (m_displayTimeMs != 0)
        m_displayTimer.start(m_displayTimeMs, this);
}

void CSplashScreenEx::Hide()
{
    // A fade-out leaves the window visible for 200 ms, and a second call in that time must not
    // start another one.
    if (m_hiding)
        return;
    m_hiding = true;
    m_displayTimer.stop();
    if ((m_style & kFadeOut) && CanFade() && isVisible()) {
        auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
        animation->setDuration(kFadeOutMs);
        // Starting from the current opacity avoids a jump when the splash is hidden halfway
        // through its fade-in.
        animation->setStartValue(windowOpacity());
        animation->setEndValue(0.0);
        connect(animation, &QPropertyAnimation::finished, this, &QWidget::close);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    close();
}

QRegion CSplashScreenEx::ShapeFromColourKey(const QImage& picture, QRgb key)
{
    // RGB32 stores one 32-bit value per pixel, which lets a scan line be read as QRgb. Alpha is
    // forced to 0xFF on both sides of the comparison, so only the colour counts.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb keyColour = key | 0xFF000000u;
    std::vector<QRect> runs;
    runs.reserve(40);
    // Bottom row first, each left to right; a run never reaches into another row.
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // -1 means no run is open. With key K, the row K A A K A A gives a run at x 1, width 2,
        // closed by the second K, and one at x 4, width 6 - 4 = 2, closed after the loop.
        int start = -1;
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = (row[x] | 0xFF000000u) != keyColour;
            if (inside && start < 0)
                start = x;
            if (!inside && start >= 0) {
                runs.emplace_back(start, y, x - start, 1);
                start = -1;
            }
        }
        // A run that reaches the right edge meets no key pixel to end it.
        if (start >= 0)
            runs.emplace_back(start, y, image.width() - start, 1);
    }
    QRegion shape;
    for (const QRect& run : runs)
        shape += run;
    return shape;
}

bool CSplashScreenEx::CanFade()
{
    // Opacity needs a compositing window system; the offscreen and minimal platforms have none.
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")
        && platform != QLatin1String("vnc");
}

void CSplashScreenEx::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    if (!m_text.isEmpty()) {
        painter.setFont(m_textFont);
        painter.setPen(m_textColour);
        painter.drawText(m_textRect, Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }
}

void CSplashScreenEx::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_displayTimer.timerId()) {
        m_displayTimer.stop();
        Hide();
        return;
    }
    QWidget::timerEvent(event);
}

void CSplashScreenEx::keyPressEvent(QKeyEvent* event)
{
    if (m_style & kHideOnInput) {
        Hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CSplashScreenEx::mousePressEvent(QMouseEvent* event)
{
    if (m_style & kHideOnInput) {
        Hide();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CSplashScreenEx::changeEvent(QEvent* event)
{
    // Some window systems activate every new top-level window whatever its hints say; hand the
    // activation straight back so the main window or its dialog keeps the keyboard.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_focusOwner && m_focusOwner != this)
        m_focusOwner->activateWindow();
    QWidget::changeEvent(event);
}

void CSplashScreenEx::PlaceWindow()
{
    QPoint position = pos();
    if (m_style & kCentreOnScreen) {
        QScreen* screen = m_owner && m_owner->screen() ? m_owner->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect full = screen->geometry();
            // The screen's own origin is added for desktops with several screens: a 600 wide
            // picture on a 1920 wide screen starting at x 1920 goes to 1920 + 660 = 2580.
            position = QPoint(full.x() + (full.width() - width()) / 2, full.y() + (full.height() - height()) / 2);
        }
    } else if ((m_style & kCentreOnParent) && m_owner) {
        const QRect owner = m_owner->frameGeometry();
        position = QPoint(owner.x() + (owner.width() - width()) / 2, owner.y() + (owner.height() - height()) / 2);
    }
    // With neither centring style, or without an owner to centre on, this is the position the
    // window already had.
    move(position);
}

} // namespace shell

#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>

class QImage;

namespace shell {

// A borderless, topmost picture window shown for a fixed time while the main window comes up. It
// never takes the focus, hides itself when its time is up and deletes itself once hidden; it also
// dies with its owner. Interface thread only. Create it with new and keep no pointer (or a QPointer).
class CSplashScreenEx : public QWidget {
    Q_OBJECT

public:
    enum Style : unsigned {
        kFadeIn = 1,
        kFadeOut = 2,
        kShadow = 4, // the window system draws no shadow for us; kept for the style value
        kCentreOnScreen = 8,
        kCentreOnParent = 16, // only without kCentreOnScreen
        kHideOnInput = 32, // a key or mouse-button press hides it at once
    };
    static constexpr int kFadeInMs = 500;
    static constexpr int kFadeOutMs = 200;

    // `parent` owns the window; `text` (may be empty) is drawn over the picture; a display time of
    // 0 keeps it until the owner goes.
    CSplashScreenEx(QWidget* parent, const QString& text, int displayTimeMs, unsigned style);

    // Loads the picture (size of the window), places the window and, unless one of the colour parts
    // is -1, shapes it by leaving out every pixel of exactly that colour. False (nothing changed)
    // when the picture cannot be loaded.
    bool SetBitmap(const QString& path, int red, int green, int blue);
    bool SetBitmap(const QPixmap& picture, int red, int green, int blue);

    // Shows the window without activating it and starts the display timer.
    void Show();
    // Fades out where the platform can, then closes; the object deletes itself.
    void Hide();

    void SetTextColour(const QColor& colour) { m_textColour = colour; }
    void SetTextRect(const QRect& rect) { m_textRect = rect; }
    void SetTextFont(const QFont& font) { m_textFont = font; }

    // The window shape of `picture` with colour `key` left out: one rectangle per run of pixels of
    // another colour in each row.
    static QRegion ShapeFromColourKey(const QImage& picture, QRgb key);
    // Whether this platform honours window opacity (the fades).
    static bool CanFade();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PlaceWindow();

    QWidget* m_owner;
    QPixmap m_picture;
    QFont m_textFont;
    QString m_text;
    QRect m_textRect;
    QColor m_textColour = Qt::black;
    unsigned m_style;
    int m_displayTimeMs;
    QBasicTimer m_displayTimer;
    bool m_hiding = false;
    QPointer<QWidget> m_focusOwner; // the window that was active when the splash appeared
};

} // namespace shell

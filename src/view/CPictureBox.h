#pragma once

#include <QImage>
#include <QWidget>

namespace view {

// The preview pane: one decoded picture, or else one of the preview messages. Interface thread.
class CPictureBox : public QWidget {
    Q_OBJECT

public:
    enum DisplayMode {
        TopLeft = 0, // own size at the top-left corner
        Centred = 1, // own size, centred
        Stretched = 2, // stretched to the pane
    };

    explicit CPictureBox(QWidget* parent = nullptr);

    // Message code := code; drops the current picture; decodes `path` when it names an existing
    // file. A file that exists but cannot be decoded shows the "no image" message (code 4).
    // Does not repaint. The pane's accessible description follows what it shows.
    void SetPicture(const QString& path, int code);
    void SetDisplayMode(int mode) { m_mode = mode; }
    // A note drawn over the bottom of the picture (SetPicture() clears it), and read with it.
    void SetNote(const QString& note);
    const QString& Note() const { return m_note; }

    int MessageCode() const { return m_code; }
    int DisplayMode() const { return m_mode; }
    bool HasPicture() const { return m_hasPicture; }
    // The decoded picture; null when there is none or decoding failed.
    const QImage& Picture() const { return m_picture; }
    // The text the pane draws now (empty while it holds a picture).
    QString ShownMessage() const;
    // Where the picture is drawn: mode 2 fits it into the pane in its own proportions, centred.
    // Empty without a decoded picture.
    QRect PictureRect() const;

    static constexpr int kNoImageCode = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The message code drawn now, -1 while a picture is shown.
    int ShownCode() const;

    QImage m_picture;
    bool m_hasPicture = false; // a file was found; m_picture is null when it failed to decode
    int m_code = 0;
    int m_mode = Centred;
    QString m_note;
};

} // namespace view

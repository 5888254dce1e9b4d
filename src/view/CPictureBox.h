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
    // file. A file that exists but cannot be decoded leaves the pane blank (no message either).
    // Does not repaint.
    void SetPicture(const QString& path, int code);
    void SetDisplayMode(int mode) { m_mode = mode; }

    int MessageCode() const { return m_code; }
    int DisplayMode() const { return m_mode; }
    bool HasPicture() const { return m_hasPicture; }
    // The decoded picture; null when there is none or decoding failed.
    const QImage& Picture() const { return m_picture; }
    // The text the pane draws now (empty while it holds a picture or a failed one).
    QString ShownMessage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    bool m_hasPicture = false; // a file was found; m_picture is null when it failed to decode
    int m_code = 0;
    int m_mode = Centred;
};

} // namespace view

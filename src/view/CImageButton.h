#pragma once

#include <QPushButton>

namespace view {

// A push button with its image left of the caption, both centred as one group. The view's
// buttons are narrow (55 to 100 pixels), so the group is kept tight and, should a font be wider
// than the button, the caption's font steps down until it fits instead of being clipped.
class CImageButton : public QPushButton {
    Q_OBJECT

public:
    CImageButton(const QIcon& icon, const QSize& imageSize, const QString& caption, QWidget* parent = nullptr);

    // The font the caption is drawn with at the current width.
    QFont CaptionFont() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kGap = 3;
    static constexpr int kMargin = 3;
};

} // namespace view

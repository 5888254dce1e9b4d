#pragma once

#include <QWidget>

namespace view {

// A label that paints only its text, left-aligned from its top-left corner and broken at line
// breaks only, over whatever lies behind it. Setting the text repaints the parent under the label
// so no trace of the old text is left. Interface thread only.
class CVarnTransparentStatic : public QWidget {
    Q_OBJECT

public:
    explicit CVarnTransparentStatic(const QString& text = QString(), QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace view

#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace shell {

// A static text that looks and acts like a web link: blue, red while the mouse is over it, purple
// once it has been opened; a click opens its target with the desktop's open action and reports a
// failure in a plain message box. Interface thread only.
class CHyperLink : public QLabel {
    Q_OBJECT

public:
    enum UnderlineMode { kUnderlineHover = -1, kUnderlineNever = 0, kUnderlineAlways = 1 };

    // The target starts as the text; SetURL replaces it.
    explicit CHyperLink(const QString& text, QWidget* parent = nullptr);
    ~CHyperLink() override;

    void SetURL(const QString& target);
    QString URL() const { return m_target; }
    void SetUnderline(int mode);
    int Underline() const { return m_underline; }
    void SetVisited(bool visited);
    bool IsVisited() const { return m_visited; }
    bool IsOver() const { return m_over; }
    void SetAutoSize(bool fit) { m_fitToText = fit; }

    // The colour the text is drawn in now: hover, else visited, else link colour.
    QColor CurrentColour() const;

    static inline const QColor kLinkColour = QColor(0, 0, 238);
    static inline const QColor kVisitedColour = QColor(85, 26, 139);
    static inline const QColor kHoverColour = QColor(255, 0, 0);

public Q_SLOTS:
    // Opens the target; on success the link becomes visited. Returns the open's result.
    int FollowLink();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MakeFonts();
    void FitToText();
    void UpdateLook();
    void LeaveLink();

    QString m_target;
    bool m_over = false;
    bool m_visited = false;
    int m_underline = kUnderlineHover;
    bool m_fitToText = true;
    QFont m_plainFont;
    QFont m_underlinedFont;
    QBasicTimer m_hoverTimer; // 200 ms while the mouse is over the link
    bool m_settingFont = false;
};

} // namespace shell

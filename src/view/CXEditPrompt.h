#pragma once

#include <QColor>
#include <QLineEdit>

namespace view {

// An edit field that shows a grey prompt until the user acts on it. While the prompt shows, the
// field reads as empty (text() is ""), writing "" keeps the prompt, and writing any other text
// replaces it. A key press or a mouse press removes the prompt; only SetPromptText brings it back.
// Interface thread only.
class CXEditPrompt : public QLineEdit {
    Q_OBJECT

public:
    explicit CXEditPrompt(QWidget* parent = nullptr);

    // Prompt text := text. A non-empty text shows the prompt again (the field then reads empty);
    // an empty one turns the prompt off.
    void SetPromptText(const QString& text);
    void SetPromptColor(const QColor& colour);
    QString PromptText() const { return m_promptText; }
    QColor PromptColor() const { return m_promptColour; }
    bool IsPromptShown() const { return m_promptShown; }
    // What the field shows now: the prompt or the text.
    QString ShownText() const { return m_promptShown ? m_promptText : text(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void DropPrompt();
    void ApplyPrompt();
    void OnTextChanged(const QString& text);

    bool m_promptShown = true;
    QString m_promptText = QStringLiteral("<Enter text here>");
    QColor m_promptColour = QColor(119, 118, 118);
};

} // namespace view

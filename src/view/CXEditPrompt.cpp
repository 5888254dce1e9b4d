#include "view/CXEditPrompt.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

namespace view {

CXEditPrompt::CXEditPrompt(QWidget* parent)
    : QLineEdit(parent)
{
    // The prompt is the placeholder of an empty field, so every reader of text() gets "" for
    // free; the state machine decides when the placeholder is there.
    connect(this, &QLineEdit::textChanged, this, &CXEditPrompt::OnTextChanged);
    ApplyPrompt();
}

void CXEditPrompt::SetPromptText(const QString& text)
{
    m_promptText = text;
    m_promptShown = !text.isEmpty();
    if (m_promptShown) {
        const QSignalBlocker blocker(this);
        clear();
    }
    ApplyPrompt();
}

void CXEditPrompt::SetPromptColor(const QColor& colour)
{
    m_promptColour = colour;
    ApplyPrompt();
}

void CXEditPrompt::ApplyPrompt()
{
    QPalette pal = palette();
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        pal.setColor(group, QPalette::PlaceholderText, m_promptColour);
    setPalette(pal);
    setPlaceholderText(m_promptShown ? m_promptText : QString());
}

void CXEditPrompt::DropPrompt()
{
    if (!m_promptShown)
        return;
    m_promptShown = false;
    setPlaceholderText(QString());
}

void CXEditPrompt::OnTextChanged(const QString& text)
{
    if (!m_promptShown || text.isEmpty())
        return;
    if (text == m_promptText) {
        // Writing the prompt itself keeps the prompt state: the field still reads empty.
        const QSignalBlocker blocker(this);
        clear();
        return;
    }
    DropPrompt();
}

void CXEditPrompt::keyPressEvent(QKeyEvent* event)
{
    DropPrompt();
    QLineEdit::keyPressEvent(event);
}

void CXEditPrompt::mousePressEvent(QMouseEvent* event)
{
    DropPrompt();
    QLineEdit::mousePressEvent(event);
}

void CXEditPrompt::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (m_promptShown)
        setCursorPosition(0);
}

} // namespace view

#include "msgbox/HtmlMessageBoxProvider.h"

#include "msgbox/CHtmlMessageBox.h"
#include "msgbox/UiLog.h"

#include <QApplication>

namespace msgbox {

jobs::Answer HtmlMessageBoxProvider::Show(QWidget* owner, const QString& html, jobs::MessageStyle style)
{
    // With no owner the box belongs to the active window, as a message box without a parent
    // would otherwise float free of the program.
    if (!owner)
        owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    CHtmlMessageBox box(owner, html, style);
    const jobs::Answer answer = box.Run();
    qCDebug(lcUi) << (jobs::IsQuestion(style) ? "question" : "notice") << "answered" << int(answer);
    return answer;
}

} // namespace msgbox

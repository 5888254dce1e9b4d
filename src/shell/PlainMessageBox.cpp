/*
 * Shows a modal message box, or passes icon and text to the replacement function when one is set.
 */
#include "shell/PlainMessageBox.h"

#include "shell/ShellTexts.h"

namespace shell {

namespace {

    PlainMessageBox::ShowFunction& Override()
    {
        static PlainMessageBox::ShowFunction function;
        return function;
    }

} // namespace

void PlainMessageBox::Show(QMessageBox::Icon icon, const QString& text, QWidget* owner)
{
    if (Override()) {
        Override()(icon, text);
        return;
    }
    QMessageBox box(icon, texts::kAppTitle, text, QMessageBox::Ok, owner);
    // Without this Qt guesses the format, and a text containing tags could be shown as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void PlainMessageBox::SetOverride(ShowFunction function)
{
    Override() = std::move(function);
}

} // namespace shell

#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace shell {

// The platform's plain message box with the caption "Obrenta Torvello" and an OK button: the
// second-instance notice and the hyperlink failure. Modal, interface thread only; tests replace it.
class PlainMessageBox {
public:
    using ShowFunction = std::function<void(QMessageBox::Icon icon, const QString& text)>;

    static void Show(QMessageBox::Icon icon, const QString& text, QWidget* owner = nullptr);
    // An empty function restores the real box.
    static void SetOverride(ShowFunction function);
};

} // namespace shell

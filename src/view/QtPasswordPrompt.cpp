#include "view/QtPasswordPrompt.h"

#include "view/ViewTexts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace view {

bool QtPasswordPrompt::AskPassword(QWidget* owner, const QString& fileName, bool offerForOthers,
    jobs::PasswordRefusal refusal, QString* password, bool* forOthers)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(texts::kPasswordTitle);
    dialog.setMinimumWidth(440); // the question reads in a few lines, not a column
    auto* layout = new QVBoxLayout(&dialog);
    auto* question = new QLabel(texts::PasswordQuestion(fileName.toHtmlEscaped(), refusal));
    question->setTextFormat(Qt::RichText);
    question->setWordWrap(true);
    layout->addWidget(question);

    auto* line = new QLineEdit;
    line->setEchoMode(QLineEdit::Password);
    // No input method may keep, predict or show what is typed.
    line->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    line->setAccessibleName(texts::kPasswordField);
    question->setBuddy(line);
    layout->addWidget(line);

    auto* others = new QCheckBox(texts::kPasswordForOthers);
    others->setVisible(offerForOthers);
    // Unticked until the person says so: a file protected with another password would otherwise
    // never be asked for its own.
    others->setChecked(false);
    layout->addWidget(others);

    auto* buttons = new QDialogButtonBox;
    QPushButton* with = buttons->addButton(texts::kRepairWithPassword, QDialogButtonBox::AcceptRole);
    buttons->addButton(texts::kRepairWithoutPassword, QDialogButtonBox::RejectRole);
    with->setDefault(true);
    with->setEnabled(false);
    QObject::connect(
        line, &QLineEdit::textChanged, with, [with](const QString& text) { with->setEnabled(!text.isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    line->setFocus();

    const bool given = dialog.exec() == QDialog::Accepted && !line->text().isEmpty();
    if (given) {
        *password = line->text();
        *forOthers = offerForOthers && others->isChecked();
    }
    line->clear();
    return given;
}

} // namespace view

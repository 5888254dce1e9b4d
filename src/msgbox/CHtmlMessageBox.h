#pragma once

#include "jobs/ViewOperations.h"

#include <QMessageBox>

namespace msgbox {

// The program's message box: HTML text (plain text, <br>, links), the caption "Obrenta Torvello",
// OK or Yes/No with the matching icon, and a horizontal three-colour shade behind everything.
// A click on a link opens its target with the desktop's "open" action; a local path opens the
// folder or file itself; when nothing can open it, a notice says so. Text and links keep their
// colours in every look. Interface thread only.
class CHtmlMessageBox : public QMessageBox {
    Q_OBJECT

public:
    CHtmlMessageBox(QWidget* owner, const QString& html, jobs::MessageStyle style);

    // Plays the icon's sound, runs the box modally and returns jobs::IDOK, IDYES or IDNO.
    jobs::Answer Run();

    // The shade's colour at x in [0, 1]: the edge colour at both ends, the middle colour at 0.5,
    // changing slowly near the middle and fast near the edges.
    static QColor ShadeAt(double x);
    // Opens a link target: an existing local path as a file URL, anything else as typed. False
    // when no program takes it (no browser, no file manager); the box then says so.
    static bool OpenLink(const QString& target);
    // The notice for a target nothing could open (HTML, the target escaped).
    static QString CannotOpenText(const QString& target);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    jobs::MessageStyle m_style;
};

} // namespace msgbox

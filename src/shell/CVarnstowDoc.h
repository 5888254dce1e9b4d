#pragma once

#include <QObject>
#include <QString>

namespace shell {

class CMainFrame;

// The document of the single-document window. It holds no data, is never modified and so never
// asks to be saved. It sits first in the command route after the view, so the New, Open and Save
// keys (Ctrl+N, Ctrl+O, Ctrl+S) always reach the frame's Select File(s) and Save file(s)
// forwarders, never a document command. Interface thread only.
class CVarnstowDoc : public QObject {
    Q_OBJECT

public:
    explicit CVarnstowDoc(QObject* parent = nullptr);

    // The document name, first in the window caption.
    QString Title() const;
    bool OnNewDocument() { return true; }
    bool IsModified() const { return false; }

    void SetFrame(CMainFrame* frame) { m_frame = frame; }

    // Runs `id` when the document takes it: New 57600 and Open 57601 run Select File(s), Save 57603
    // runs Save file(s). False for any other command.
    bool OnCommand(int id);

private:
    CMainFrame* m_frame = nullptr;
};

} // namespace shell

/*
 * Routes the New, Open and Save command ids to the main frame's file slots and leaves other ids to
 * the caller.
 */
#include "shell/CVarnstowDoc.h"

#include "shell/CMainFrame.h"
#include "shell/ShellCommands.h"
#include "shell/ShellTexts.h"

namespace shell {

CVarnstowDoc::CVarnstowDoc(QObject* parent)
    : QObject(parent)
{
}

QString CVarnstowDoc::Title() const
{
    return texts::kAppTitle;
}

bool CVarnstowDoc::OnCommand(int id)
{
    switch (id) {
    case commands::ID_FILE_NEW:
    case commands::ID_FILE_OPEN:
        if (m_frame)
            m_frame->OnSelectFiles();
        // The id counts as handled even while no frame is set.
        return true;
    case commands::ID_FILE_SAVE:
        if (m_frame)
            m_frame->OnSaveFiles();
        return true;
    default:
        return false;
    }
}

} // namespace shell

#pragma once

#include <QKeySequence>
#include <QString>

#include <array>

// Command ids of menu 128, the toolbar and accelerator table 128, with their menu texts, the two
// halves of their prompt strings (status-bar prompt "\n" tooltip) and their keys.
//
// The menu shows beside each item the key that runs it, and each item has a mnemonic of its own:
// Ctrl+N and Ctrl+O select files, Ctrl+S saves (as the accelerators always did), Delete removes
// the selected files, Ctrl+R repairs, Ctrl+Q exits and F1 opens the user guide.
namespace shell::commands {

enum CommandId : int {
    ID_BANNER = 14,
    ID_SELECT_FILES = 32773,
    ID_REMOVE_FILES = 32774,
    ID_REPAIR_FILES = 32775,
    ID_ABOUT_MENU = 32785,
    ID_SOFTWARE_HELP = 32788,
    ID_BROWSE_FOLDER = 32802,
    ID_SAVE_FILES = 32804,
    ID_VISIT_WEBPAGE = 32805,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
};

struct MenuItem {
    int id; // 0: separator
    const char* text;
    const char* prompt; // "prompt\ntooltip"
    const char* keys = ""; // portable key texts separated by "|", the first one shown in the menu
};

inline constexpr std::array<MenuItem, 9> kFileMenu { {
    { ID_SELECT_FILES, "&Select File(s)", "Select corrupt .odf file(s)\nSelect file(s)", "Ctrl+N|Ctrl+O" },
    { 0, nullptr, nullptr },
    { ID_REMOVE_FILES, "Re&move File(s)", "Remove .odf file(s) from the list\nRemove file(s)", "Del" },
    { ID_REPAIR_FILES, "&Repair File(s)", "Repair corrupt .odf file(s)\nRepair file(s)", "Ctrl+R" },
    { 0, nullptr, nullptr },
    { ID_BROWSE_FOLDER, "&Browse folder", "Browse destination path to save the repaired .odf file(s) \nBrowse folder" },
    { ID_SAVE_FILES, "S&ave file(s)", "Save repaired .odf file(s)\nSave file(s)", "Ctrl+S" },
    { 0, nullptr, nullptr },
    { ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents\nExit", "Ctrl+Q" },
} };

inline constexpr std::array<MenuItem, 4> kHelpMenu { {
    { ID_ABOUT_MENU, "&About Obrenta Torvello", "About  Obrenta Torvello\nAbout" },
    { 0, nullptr, nullptr },
    { ID_SOFTWARE_HELP, "Software &Help", "Help for  Obrenta Torvello\nHelp", "F1" },
    { ID_VISIT_WEBPAGE, "&Visit Software WebPage", "Visit Software WebPage" },
} };

inline constexpr const char* kFileMenuTitle = "&File";
inline constexpr const char* kHelpMenuTitle = "&Help";

// Toolbar 338, left to right, with the picture of each button.
struct ToolbarButton {
    int id;
    const char* picture;
};
inline constexpr std::array<ToolbarButton, 7> kToolbar { {
    { ID_SELECT_FILES, ":/shell/toolbar-select.png" },
    { ID_REMOVE_FILES, ":/shell/toolbar-remove.png" },
    { ID_REPAIR_FILES, ":/shell/toolbar-repair.png" },
    { ID_BROWSE_FOLDER, ":/shell/toolbar-browse.png" },
    { ID_SAVE_FILES, ":/shell/toolbar-save.png" },
    { ID_SOFTWARE_HELP, ":/shell/toolbar-help.png" },
    { ID_ABOUT_MENU, ":/shell/toolbar-about.png" },
} };

// The rest of accelerator table 128: the editing and pane keys, which no command of this window
// takes. They stay disabled, so the key reaches the control with the focus (Ctrl+C copies from
// the log). Ctrl+N, Ctrl+O and Ctrl+S are keys of the menu items above.
struct Accelerator {
    QKeyCombination keys;
    int id;
};
inline constexpr std::array<Accelerator, 10> kAccelerators { {
    { Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO },
    { Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO },
    { Qt::CTRL | Qt::Key_X, ID_EDIT_CUT },
    { Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT },
    { Qt::CTRL | Qt::Key_C, ID_EDIT_COPY },
    { Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY },
    { Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE },
    { Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE },
    { QKeyCombination(Qt::Key_F6), ID_NEXT_PANE },
    { Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE },
} };

} // namespace shell::commands

#pragma once

#include "jobs/ControlAvailability.h"
#include "jobs/FileListRules.h"
#include "jobs/ViewOperations.h"
#include "view/LogRows.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QMimeData;
class QPushButton;
class QTextEdit;

namespace jobs {
class JobController;
}
namespace msgbox {
class MessageBoxProvider;
}

namespace view {

class CEstProgressCtrl;
class CPictureBox;
class CVarnListCtrl;
class CXEditPrompt;
class FileDialogProvider;
class PasswordPromptProvider;
class ViewBridge;

// The main window's working surface: the file list, the command buttons, the processing log, the
// progress rows, the preview pane and the save group, laid out by fixed pixel arithmetic over a
// painted banner-and-body background. It owns the job controller, which decides the job state, the
// file list's rules and what the controls offer; the view shows and applies.
//
// Everything here runs on the interface thread. The engine reaches the view only through
// Operations(), which carries calls made on a job thread over to the interface thread and waits.
class CVarnstowView : public QWidget {
    Q_OBJECT

public:
    // Control ids; four labels share IDC_VARN_STATIC.
    enum ControlId {
        ID_VARN_LIST_CTRL = 1,
        ID_VARN_BTN_SELECT_FILES = 2,
        ID_VARN_BTN_REMOVE_FILES = 3,
        ID_VARN_BTN_SAVE_FILES = 4,
        ID_VARN_EDIT_CTRL = 5,
        ID_VARN_RICH_EDIT_CTRL = 7,
        ID_VARN_BROWSE_EDIT_CTRL = 8,
        IDC_VARN_STATIC = 9,
        ID_VARN_BTN_BROWSE = 10,
        ID_VARN_BTN_STOP = 11,
        ID_VARN_BTN_EXIT = 12,
        IDC_VARN_STATIC_PICTURE_CTRL = 15,
        ID_CHECK_BTN_EXTRACT_FILE_CONTENT = 16,
        ID_FIRST_PROGRESS_CTRL = 18,
        ID_VARN_BTN_RECOVER_FILES = 307,
        ID_SECOND_PROGRESS_CTRL = 57666,
    };

    explicit CVarnstowView(QWidget* parent = nullptr);
    // Asks a running job to stop, answers a call it is waiting for with the neutral answer, then
    // waits for its thread.
    ~CVarnstowView() override;

    // --- For the main frame -------------------------------------------------------------------

    // What the controls offer, as last applied from the job controller's decision. The frame's
    // menu items, toolbar buttons and shortcuts read it; availabilityChanged() says it changed.
    const jobs::ControlAvailability& Availability() const { return m_applied; }
    bool IsSelectAllowed() const { return m_applied.select; }
    bool IsRepairRemoveAllowed() const { return m_applied.repairRemove; }
    bool IsSaveGroupAllowed() const { return m_applied.saveGroup; }

    // The jobs. The frame refuses to close unless JobController().State() is idle.
    jobs::JobController& JobController() { return *m_jobs; }

    // The view operations as the engine sees them; safe to call from any thread.
    jobs::ViewOperations& Operations();

    // Shows the HTML message box through the current provider (interface thread). `style` is
    // jobs::kNotice or jobs::kQuestion; returns jobs::IDOK, IDYES or IDNO.
    jobs::Answer ShowMessage(const QString& html, jobs::MessageStyle style, bool ownedByView = false);
    // Asks for a protected document's password through the current prompt (interface thread).
    std::optional<QString> AskPassword(
        const QString& path, bool offerForOthers, jobs::PasswordRefusal refusal, bool* forOthers);

    // Has the work root deleted, clearing the preview first (the frame's exit cleaning). Refused
    // (false) unless the job state is idle.
    bool RemoveWorkRoot();

    // Adds .odf files as a confirmed Select files would (for paths given on the command line):
    // same work-root cleaning, duplicate notices and state changes. Paths are made absolute.
    void AddFilesFromPaths(const QStringList& paths);

    // Injectable dialogs for tests. Not owned; nullptr restores the real dialogs. The providers
    // must outlive the view or be reset before they die.
    void SetMessageBoxProvider(msgbox::MessageBoxProvider* provider);
    void SetFileDialogProvider(FileDialogProvider* provider);
    void SetPasswordPromptProvider(PasswordPromptProvider* provider);

    // --- Controls and layout ------------------------------------------------------------------

    // Places every control for a client size of width x height (runs on every resize).
    void LayoutControls(int width, int height);
    // The nineteen controls in creation order.
    const std::vector<QWidget*>& Controls() const { return m_controls; }

    CVarnListCtrl* FileList() const { return m_list; }
    QTextEdit* Log() const { return m_log; }
    QTextEdit* Instructions() const { return m_instructions; }
    CPictureBox* PreviewPane() const { return m_preview; }
    CXEditPrompt* DestinationEdit() const { return m_destination; }
    QCheckBox* ExtractMediaBox() const { return m_extractMedia; }
    QPushButton* Button(ControlId id) const;
    QLabel* FileProgressLabel() const { return m_fileProgressLabel; }
    QLabel* TotalProgressLabel() const { return m_totalProgressLabel; }
    CEstProgressCtrl* FileProgress() const { return m_fileProgress; }
    CEstProgressCtrl* TotalProgress() const { return m_totalProgress; }

    // --- File list ----------------------------------------------------------------------------

    // True when a line's text names `path` (jobs::FileListRules::SamePath).
    bool IsFileListed(const QString& path) const;
    // The drop rules: every name containing ".odf" is appended (no duplicate test, no state change).
    void AddDroppedFiles(const QMimeData* data);

    // --- The view operations (interface thread only; the engine goes through Operations()) ----
    // Enable..., SetSelectAllowed and ...StopButton each apply one part of the availability the
    // job controller announces.

    void AppendLog(const QString& text, jobs::LogColour colour);
    void ClearLog();
    void SetLogText(const QString& text);
    void SetProgressRange(jobs::ProgressBar bar, int low, int high);
    void SetProgressPos(jobs::ProgressBar bar, int pos);
    void ShowPreview(const QString& picturePath, int code);
    void SetInstructions(const QString& text, const std::vector<jobs::BoldRun>& boldRuns);
    void EnableRepairRemove(bool on);
    void EnableSaveGroup(bool on);
    void SetSelectAllowed(bool on);
    void ShowProgressGroup(bool show);
    void ShowTotalProgressOnly(bool show);
    void ShowStopButton(bool show);
    void EnableStopButton(bool on);
    void RelayoutControls();
    int LineCount() const;
    QString LineText(int line) const; // empty for an index outside the list
    quint32 RepairedMark(int line) const;
    void SetRepairedMark(int line, quint32 mark);
    // A detail row of the log, shown only while details are shown (off by default: each file's
    // specified rows and its verdict come first).
    void AppendLogDetail(const QString& text);
    // Rows that arrived together, in one edit of the log (the same document as one at a time).
    void AppendLogRows(const std::vector<LogRow>& rows);
    void SetLogDetailsShown(bool shown);
    bool LogDetailsShown() const { return m_detailsShown; }
    // A note over the preview's picture, until the next ShowPreview().
    void ShowPreviewNote(const QString& note);
    // The Status column's verdict of a line, and the count in its header.
    void ShowVerdict(int line, const std::optional<jobs::FileVerdict>& verdict);
    QString DestinationText() const;
    bool ExtractMediaChecked() const;
    void FocusDestination();

public Q_SLOTS:
    // The commands. Each does nothing while the applied availability does not offer it, so menu
    // items and shortcuts can call them unconditionally.
    void AddFilesFromDialog();
    void RemoveSelectedFiles();
    void OnRepairFiles();
    void OnBrowseFolder();
    void OnSaveFiles();
    void OnStop();
    // The preview request of a file-list line (clicks and keys in the list send it).
    void OnPreviewItem(int line);

Q_SIGNALS:
    // The applied availability changed.
    void availabilityChanged();
    // Text for pane 0 of the frame's status bar (hover over a control or a file-list line).
    void statusTextChanged(const QString& text);
    // The Exit button was pressed; the frame runs its closing rules.
    void exitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The controls, one group at a time, in creation order.
    void CreateControls();
    void CreateFileList();
    void CreateCommandButtons();
    void CreateDestinationLabelAndPreview();
    void CreateLog();
    void CreateInstructions();
    void CreateDestinationField();
    void CreatePreviewLabel();
    void CreateExtractMedia();
    void CreateProgressRows();
    void WatchHoverAndDrops();
    void DescribeControls();
    void SetTabOrder();
    void ShowStartState();
    QPushButton* CreateButton(ControlId id, const QString& caption, const QString& tip, int artId);
    QLabel* CreateLabel(const QString& text, const QFont& font, int width);

    void LayoutProgressArea(int left, int top, int right, int bottom);
    void UpdateListBackground(int width, int height);
    void ApplyAvailability(const jobs::ControlAvailability& availability);
    void AddChosenFiles(const QStringList& names);
    // The chosen names that are new go in; each one already listed gets its notice.
    void AddChoices(const std::vector<jobs::FileListRules::Choice>& choices);
    QStringList Lines() const;
    void WatchHover(QWidget* widget);
    void UnifyButtonFonts();
    void OnJobEnded();
    msgbox::MessageBoxProvider& MessageBoxes();
    FileDialogProvider& FileDialogs();
    PasswordPromptProvider& PasswordPrompts();

    std::unique_ptr<ViewBridge> m_bridge;
    std::unique_ptr<jobs::JobController> m_jobs;
    std::unique_ptr<msgbox::MessageBoxProvider> m_defaultMessageBoxes;
    std::unique_ptr<FileDialogProvider> m_defaultFileDialogs;
    msgbox::MessageBoxProvider* m_messageBoxes = nullptr;
    FileDialogProvider* m_fileDialogs = nullptr;
    std::unique_ptr<PasswordPromptProvider> m_defaultPasswordPrompts;
    PasswordPromptProvider* m_passwordPrompts = nullptr;
    bool m_detailsShown = false;

    std::vector<QWidget*> m_controls;
    CVarnListCtrl* m_list = nullptr;
    QPushButton* m_selectButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_repairButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_exitButton = nullptr;
    QPushButton* m_browseButton = nullptr;
    QLabel* m_destinationLabel = nullptr;
    QLabel* m_previewLabel = nullptr;
    QLabel* m_fileProgressLabel = nullptr;
    QLabel* m_totalProgressLabel = nullptr;
    CPictureBox* m_preview = nullptr;
    QTextEdit* m_log = nullptr;
    QTextEdit* m_instructions = nullptr;
    CXEditPrompt* m_destination = nullptr;
    QCheckBox* m_extractMedia = nullptr;
    CEstProgressCtrl* m_fileProgress = nullptr;
    CEstProgressCtrl* m_totalProgress = nullptr;

    // What the controls offer, as last announced by the job controller; ApplyAvailability() is
    // the one place that enables and disables them.
    jobs::ControlAvailability m_applied;

    QSize m_listBackgroundSize;
};

} // namespace view

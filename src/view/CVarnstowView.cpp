/*
 * Builds, places and paints the controls of the main working area and passes the user's commands
 * to the job controller. The set of offered commands is kept in m_applied; ApplyAvailability()
 * turns it into enabled, hidden and cursor states, and the file, save and stop commands test it
 * before they act. The job side reaches the window through the bridge, and a job's end arrives as
 * a queued call on the interface thread, after which availability is read afresh. Controls are
 * collected in m_controls during creation, so hover watching and font fitting have to come after
 * it.
 */
#include "view/CVarnstowView.h"

#include "jobs/DocumentTypes.h"
#include "jobs/FileListRules.h"
#include "jobs/InstructionTexts.h"
#include "jobs/JobController.h"
#include "jobs/LogTexts.h"
#include "msgbox/HtmlMessageBoxProvider.h"
#include "msgbox/UiLog.h"
#include "view/CEstProgressCtrl.h"
#include "view/CImageButton.h"
#include "view/CPictureBox.h"
#include "view/CVarnListCtrl.h"
#include "view/CXEditPrompt.h"
#include "view/LogRows.h"
#include "view/QtFileDialogProvider.h"
#include "view/QtPasswordPrompt.h"
#include "view/ViewArtwork.h"
#include "view/ViewBridge.h"
#include "view/ViewTexts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

namespace view {

namespace {
    const QColor kCaptionColour(252, 230, 154);
    // Text on the caption colour: black, and a grey that still reads at 4.5:1 when disabled.
    const QColor kCaptionText(0, 0, 0);
    const QColor kCaptionTextDisabled(0x5A, 0x5A, 0x5A);
    constexpr int kStatusTextLimit = 259; // a 260-character buffer with its terminating 0
    // Controls carry their ControlId as an int under this dynamic property.
    const char* const kControlIdProperty = "controlId";

    // A font whose cell (ascent + descent) is `cellHeight` pixels high, as a font height is
    // given to the platform.
    QFont CellFont(const QString& family, int cellHeight, QFont::Weight weight, QFont::StyleHint hint)
    {
        QFont font(family);
        font.setStyleHint(hint);
        font.setWeight(weight);
        int pixels = cellHeight;
        font.setPixelSize(pixels);
        // The requested size is only a first guess, as ascent plus descent is often larger. If a
        // 16-pixel font measures 18 and a 14-pixel one 16, a cell height of 16 ends at 14. The
        // search stops at 6 pixels even when the font is still too high.
        while (pixels > 6 && QFontMetrics(font).height() > cellHeight)
            font.setPixelSize(--pixels);
        return font;
    }

    // The captions' font (labels) and the fields' font (destination, check box, progress labels).
    QFont CaptionFont()
    {
        return CellFont(QStringLiteral("Arial"), 16, QFont::Bold, QFont::SansSerif);
    }
    QFont FieldFont()
    {
        return CellFont(QStringLiteral("Times New Roman"), 18, QFont::Normal, QFont::Serif);
    }

    // Steps a font down until `text` fits `width`, so no caption is clipped where a font runs wider
    // than the one the layout was drawn for.
    QFont FittedFont(QFont font, const QString& text, int width)
    {
        // QFontInfo gives the size in pixels even for a font that was set in points, where
        // QFont::pixelSize() would answer -1.
        int pixels = QFontInfo(font).pixelSize();
        // At 8 pixels the search ends, whether or not the text fits by then.
        while (pixels > 8 && QFontMetrics(font).horizontalAdvance(text) > width)
            font.setPixelSize(--pixels);
        return font;
    }

    // The first `limit` characters of a document, without copying a long log whole at every
    // mouse move.
    QString LeadingText(const QTextDocument& document, int limit)
    {
        QString text;
        // Stops after the block that reaches the limit. With a limit of 259 and blocks of 100
        // characters, the text grows to 100, 201 and 302 with its line breaks, the fourth block is
        // not read, and the result is cut to 259.
        for (QTextBlock block = document.begin(); block.isValid() && text.size() < limit; block = block.next()) {
            if (block != document.begin())
                text += QLatin1Char('\n');
            text += block.text();
        }
        return text.left(limit);
    }

    // "Math File (*.odf)|*.odf||" as QFileDialog spells it.
    QString QtNameFilter(const QString& filter)
    {
        // The parts come in pairs of label and pattern. The example above splits into a label,
        // "*.odf" and two empty parts; the pair at 0 is taken and the empty label at 2 ends the
        // loop.
        const QStringList parts = filter.split(QLatin1Char('|'));
        QStringList filters;
        for (int i = 0; i + 1 < parts.size(); i += 2) {
            if (parts[i].isEmpty())
                break;
            // Qt reads the patterns from the parentheses, so a label without them gets its pattern
            // added: "All files" with "*.*" becomes "All files (*.*)". A label that already has a
            // parenthesis is taken as it is.
            filters << (parts[i].contains(QLatin1Char('('))
                    ? parts[i]
                    : parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')'));
        }
        return filters.join(QStringLiteral(";;"));
    }
}

CVarnstowView::CVarnstowView(QWidget* parent)
    : QWidget(parent)
    , m_bridge(std::make_unique<ViewBridge>(*this))
    , m_jobs(std::make_unique<jobs::JobController>(*m_bridge))
    , m_defaultMessageBoxes(std::make_unique<msgbox::HtmlMessageBoxProvider>())
    , m_defaultFileDialogs(std::make_unique<QtFileDialogProvider>())
    , m_defaultPasswordPrompts(std::make_unique<QtPasswordPrompt>())
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the background paint covers every pixel
    setAcceptDrops(true);
    setMouseTracking(true);
    // The job thread's last act: the job's end runs here, on the interface thread.
    m_jobs->SetJobEndedCallback([this] {
        // The callback may run on the job thread, so it only queues the work. With this view as
        // the context object, Qt drops a call still waiting when the view is destroyed.
        QMetaObject::invokeMethod(
            this, [this] { OnJobEnded(); }, Qt::QueuedConnection);
    });
    CreateControls();
    // Gives the buttons their widths before UnifyButtonFonts() measures captions against them.
    LayoutControls(width(), height());
    UnifyButtonFonts(); // the buttons' widths are fixed by the layout, whatever the view's size
}

CVarnstowView::~CVarnstowView()
{
    // Ask a running job to stop, answer a call it waits for (and every later one) with the neutral
    // answer, and only then wait for its thread: it can no longer be waiting for this one.
    if (m_jobs->State() != jobs::JobState::Idle)
        qCInfo(lcUi) << "view closes while a job runs: stopping it";
    m_jobs->RequestStop();
    m_bridge->Detach();
    m_jobs->WaitForJobThread();
}

jobs::ViewOperations& CVarnstowView::Operations()
{
    return *m_bridge;
}

void CVarnstowView::SetMessageBoxProvider(msgbox::MessageBoxProvider* provider)
{
    // Null brings back the default provider at the next message. Otherwise the pointer is used for
    // every later message, so the provider has to live until it is replaced or the view is gone.
    m_messageBoxes = provider;
}

void CVarnstowView::SetFileDialogProvider(FileDialogProvider* provider)
{
    m_fileDialogs = provider;
}

msgbox::MessageBoxProvider& CVarnstowView::MessageBoxes()
{
    return m_messageBoxes ? *m_messageBoxes : *m_defaultMessageBoxes;
}

FileDialogProvider& CVarnstowView::FileDialogs()
{
    return m_fileDialogs ? *m_fileDialogs : *m_defaultFileDialogs;
}

void CVarnstowView::SetPasswordPromptProvider(PasswordPromptProvider* provider)
{
    m_passwordPrompts = provider;
}

PasswordPromptProvider& CVarnstowView::PasswordPrompts()
{
    return m_passwordPrompts ? *m_passwordPrompts : *m_defaultPasswordPrompts;
}

std::optional<QString> CVarnstowView::AskPassword(
    const QString& path, bool offerForOthers, jobs::PasswordRefusal refusal, bool* forOthers)
{
    QString password;
    // The prompt gets the file's name without its folder. A refused prompt gives nullopt, which
    // callers can tell apart from an empty password that was entered.
    if (!PasswordPrompts().AskPassword(this, QFileInfo(path).fileName(), offerForOthers, refusal, &password, forOthers))
        return std::nullopt;
    return password;
}

jobs::Answer CVarnstowView::ShowMessage(const QString& html, jobs::MessageStyle style, bool ownedByView)
{
    // A message not owned by the view is shown without a parent widget.
    return MessageBoxes().Show(ownedByView ? this : nullptr, html, style);
}

// --- Creation ---------------------------------------------------------------------------------

namespace {
    // Text drawn straight onto the caption-coloured body reads the same in every look.
    void SetCaptionTextColours(QWidget* widget)
    {
        QPalette pal = widget->palette();
        pal.setColor(QPalette::Window, kCaptionColour);
        // The colour groups are set one by one so that a disabled control gets its own grey while
        // active and inactive windows show the same black.
        pal.setColor(QPalette::Active, QPalette::WindowText, kCaptionText);
        pal.setColor(QPalette::Inactive, QPalette::WindowText, kCaptionText);
        pal.setColor(QPalette::Disabled, QPalette::WindowText, kCaptionTextDisabled);
        widget->setPalette(pal);
    }
}

QPushButton* CVarnstowView::CreateButton(ControlId id, const QString& caption, const QString& tip, int artId)
{
    const auto art = ViewArtwork::Art(artId);
    auto* button = new CImageButton(ViewArtwork::Icon(art), ViewArtwork::SizeOf(art), caption, this);
    button->setToolTip(tip);
    button->setProperty(kControlIdProperty, int(id));
    // The button can be reached with Tab, but a click leaves the focus where it was, for example
    // in the list.
    button->setFocusPolicy(Qt::TabFocus);
    // The view owns the button as its parent. The entry in m_controls is what brings it into hover
    // watching, drop handling and the common caption size.
    m_controls.push_back(button);
    return button;
}

QLabel* CVarnstowView::CreateLabel(const QString& text, const QFont& font, int width)
{
    auto* l = new QLabel(text, this);
    // The width passed in has to match the one the layout gives the label: 290 for the destination
    // label (10 to 300), 90 for the preview label (W - 210 to W - 120), 150 for the progress
    // labels.
    l->setFont(FittedFont(font, text, width));
    l->setProperty(kControlIdProperty, int(IDC_VARN_STATIC));
    // The caption colour behind the text is the body's own, so the label need not fill its
    // rectangle; where a progress label reaches into the bottom band it then leaves the band whole.
    SetCaptionTextColours(l);
    l->setAccessibleDescription(texts::kLabelDescription);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_controls.push_back(l);
    return l;
}

// The order counts. ShowStartState() needs the preview and the check box, WatchHoverAndDrops()
// reaches only what is in m_controls by then, and the names, tab order and availability are
// applied to finished controls. A new control has to be created before WatchHoverAndDrops().
void CVarnstowView::CreateControls()
{
    CreateFileList();
    CreateCommandButtons();
    CreateDestinationLabelAndPreview();
    CreateLog();
    CreateInstructions();
    CreateDestinationField();
    CreatePreviewLabel();
    CreateExtractMedia();
    ShowStartState();
    CreateProgressRows();
    WatchHoverAndDrops();
    DescribeControls();
    SetTabOrder();
    ApplyAvailability(m_jobs->Availability());
}

void CVarnstowView::DescribeControls()
{
    // Names where the caption alone says too little ("..." or none); the buttons' captions are
    // their names otherwise.
    const std::pair<QWidget*, QString> names[] = {
        { m_list, texts::kFileListName },
        { m_saveButton, texts::kSaveName },
        { m_browseButton, texts::kBrowseTip },
        { m_destination, texts::kDestinationName },
        { m_log, texts::kLogName },
        { m_instructions, texts::kInstructionsName },
        { m_fileProgress, texts::kFileProgress.chopped(1) },
        { m_totalProgress, texts::kTotalProgress.chopped(1) },
    };
    // The two progress bars are named after their labels, less the label's last character.
    for (const auto& [control, name] : names)
        control->setAccessibleName(name);
    const std::pair<QWidget*, QString> descriptions[] = {
        { m_list, texts::kFileListDescription },
        { m_selectButton, texts::kSelectFilesDescription },
        { m_removeButton, texts::kRemoveFilesDescription },
        { m_repairButton, texts::kRepairFilesDescription },
        { m_saveButton, texts::kSaveDescription },
        { m_stopButton, texts::kStopDescription },
        { m_exitButton, texts::kExitDescription },
        { m_browseButton, texts::kBrowseDescription },
        { m_destination, texts::kDestinationDescription },
        { m_extractMedia, texts::kExtractMediaDescription },
        { m_log, texts::kLogDescription },
        { m_instructions, texts::kInstructionsDescription },
        { m_fileProgress, texts::kFileProgressDescription },
        { m_totalProgress, texts::kTotalProgressDescription },
    };
    for (const auto& [control, description] : descriptions)
        control->setAccessibleDescription(description);
}

void CVarnstowView::SetTabOrder()
{
    // Tab walks the window as it reads: the command row, the list, the save row, the log, then
    // Stop and Exit. Disabled and hidden controls are skipped by Qt.
    const QWidget* order[] = { m_selectButton, m_removeButton, m_repairButton, m_list, m_destination, m_browseButton,
        m_saveButton, m_extractMedia, m_log, m_stopButton, m_exitButton };
    // Qt links two widgets per call, so the chain is built from neighbouring pairs: 11 controls
    // take 10 calls. A control added to the array joins the chain at its place there.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
}

void CVarnstowView::CreateFileList()
{
    m_list = new CVarnListCtrl(this);
    m_list->setObjectName(QStringLiteral("ID_VARN_LIST_CTRL"));
    m_list->setProperty(kControlIdProperty, int(ID_VARN_LIST_CTRL));
    m_controls.push_back(m_list);
    // The list reports the path under the mouse itself; it is cut to the same limit as the other
    // hover texts.
    connect(m_list, &CVarnListCtrl::hoverText, this,
        [this](const QString& text) { Q_EMIT statusTextChanged(text.left(kStatusTextLimit)); });
    connect(m_list, &CVarnListCtrl::previewRequested, this, &CVarnstowView::OnPreviewItem);
}

void CVarnstowView::CreateCommandButtons()
{
    m_selectButton
        = CreateButton(ID_VARN_BTN_SELECT_FILES, texts::kSelectFiles, texts::kSelectFilesTip, ViewArtwork::SelectFiles);
    m_removeButton
        = CreateButton(ID_VARN_BTN_REMOVE_FILES, texts::kRemoveFiles, texts::kRemoveFilesTip, ViewArtwork::RemoveFiles);
    m_repairButton = CreateButton(
        ID_VARN_BTN_RECOVER_FILES, texts::kRepairFiles, texts::kRepairFilesTip, ViewArtwork::RepairFiles);
    m_saveButton = CreateButton(ID_VARN_BTN_SAVE_FILES, texts::kSave, texts::kSaveTip, ViewArtwork::Save);
    m_stopButton = CreateButton(ID_VARN_BTN_STOP, texts::kStop, texts::kStop, ViewArtwork::Stop);
    m_exitButton = CreateButton(ID_VARN_BTN_EXIT, texts::kExit, texts::kExit, ViewArtwork::Exit);
    connect(m_selectButton, &QPushButton::clicked, this, &CVarnstowView::AddFilesFromDialog);
    connect(m_removeButton, &QPushButton::clicked, this, &CVarnstowView::RemoveSelectedFiles);
    connect(m_repairButton, &QPushButton::clicked, this, &CVarnstowView::OnRepairFiles);
    connect(m_saveButton, &QPushButton::clicked, this, &CVarnstowView::OnSaveFiles);
    connect(m_stopButton, &QPushButton::clicked, this, &CVarnstowView::OnStop);
    // Connected signal to signal: the view does not close anything itself but leaves that to
    // whoever listens to exitRequested.
    connect(m_exitButton, &QPushButton::clicked, this, &CVarnstowView::exitRequested);
}

void CVarnstowView::CreateDestinationLabelAndPreview()
{
    m_destinationLabel = CreateLabel(texts::kDestinationLabel, CaptionFont(), 290);
    m_destinationLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter); // level with the field's text
    m_preview = new CPictureBox(this);
    m_preview->setProperty(kControlIdProperty, int(IDC_VARN_STATIC_PICTURE_CTRL));
    m_controls.push_back(m_preview);
}

void CVarnstowView::CreateLog()
{
    // Every character bold, the colour per append.
    m_log = new QTextEdit(this);
    m_log->setProperty(kControlIdProperty, int(ID_VARN_EDIT_CTRL));
    QFont logFont = m_log->font();
    logFont.setBold(true);
    m_log->setFont(logFont);
    m_log->setLineWrapMode(QTextEdit::NoWrap);
    // The log is filled by the program alone, so no undo history is kept for its rows.
    m_log->setUndoRedoEnabled(false);
    m_log->setReadOnly(true);
    m_log->setAcceptRichText(false);
    // Text can still be selected with mouse or keyboard, and so copied, although the log is
    // read-only.
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Without this, Tab pressed in the log would not be sure to move on to the next control in the
    // tab order.
    m_log->setTabChangesFocus(true);
    m_controls.push_back(m_log);
    // Comes after the font and wrap settings, and puts the opening prompt into the log.
    SetLogText(jobs::texts::kPromptStart);
}

void CVarnstowView::CreateInstructions()
{
    // Transparent over the bottom band.
    m_instructions = new QTextEdit(this);
    m_instructions->setProperty(kControlIdProperty, int(ID_VARN_RICH_EDIT_CTRL));
    m_instructions->setFrameStyle(QFrame::NoFrame);
    m_instructions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_instructions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport, the edit itself and the style sheet each could paint a ground of their own, so
    // all are made transparent; otherwise the band painted by paintEvent() would be hidden behind
    // the text.
    m_instructions->viewport()->setAutoFillBackground(false);
    m_instructions->setAutoFillBackground(false);
    m_instructions->setAttribute(Qt::WA_TranslucentBackground);
    m_instructions->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    m_instructions->document()->setDocumentMargin(0);
    QFont formatR(QStringLiteral("Arial"));
    formatR.setStyleHint(QFont::SansSerif);
    formatR.setPixelSize(12); // 9 points at 96 dots per inch
    m_instructions->document()->setDefaultFont(formatR);
    // The text can be neither clicked into nor reached with Tab, which is why it has no place in
    // SetTabOrder().
    m_instructions->setFocusPolicy(Qt::NoFocus);
    m_instructions->setReadOnly(true);
    m_controls.push_back(m_instructions);
    const auto start = jobs::instructions::Start();
    SetInstructions(start.text, start.boldRuns);
}

void CVarnstowView::CreateDestinationField()
{
    m_destination = new CXEditPrompt(this);
    m_destination->setProperty(kControlIdProperty, int(ID_VARN_BROWSE_EDIT_CTRL));
    m_destination->setFont(FieldFont());
    m_destination->SetPromptText(texts::kDestinationPrompt);
    m_destination->SetPromptColor(QColor(158, 158, 158));
    m_controls.push_back(m_destination);
    m_browseButton = CreateButton(ID_VARN_BTN_BROWSE, texts::kBrowse, texts::kBrowseTip, ViewArtwork::Browse);
    connect(m_browseButton, &QPushButton::clicked, this, &CVarnstowView::OnBrowseFolder);
}

void CVarnstowView::CreatePreviewLabel()
{
    m_previewLabel = CreateLabel(texts::kPreviewLabel, CaptionFont(), 90);
}

void CVarnstowView::CreateExtractMedia()
{
    m_extractMedia = new QCheckBox(texts::kExtractMedia, this);
    m_extractMedia->setProperty(kControlIdProperty, int(ID_CHECK_BTN_EXTRACT_FILE_CONTENT));
    // The layout gives the check box 135 pixels (W - 145 to W - 10). Keeping 24 of them back from
    // the text leaves 111 for the caption, and the font shrinks until it fits.
    m_extractMedia->setFont(FittedFont(FieldFont(), texts::kExtractMedia, 135 - 24));
    // Like the labels it lets the caption-coloured body show through instead of filling itself,
    // which an application look's palette could recolour; its text keeps the labels' colours.
    m_extractMedia->setAutoFillBackground(false);
    SetCaptionTextColours(m_extractMedia);
    m_controls.push_back(m_extractMedia);
}

void CVarnstowView::ShowStartState()
{
    m_extractMedia->setChecked(true);
    // A work root left by an earlier run goes now.
    if (!m_jobs->RemoveLeftoverWorkRoot())
        m_preview->SetPicture(QString(), jobs::kPreviewNoFiles);
}

void CVarnstowView::CreateProgressRows()
{
    // Hidden until a job runs.
    m_fileProgressLabel = CreateLabel(texts::kFileProgress, FieldFont(), 150);
    m_totalProgressLabel = CreateLabel(texts::kTotalProgress, FieldFont(), 150);
    m_fileProgress = new CEstProgressCtrl(this);
    m_fileProgress->setProperty(kControlIdProperty, int(ID_FIRST_PROGRESS_CTRL));
    m_controls.push_back(m_fileProgress);
    m_totalProgress = new CEstProgressCtrl(this);
    m_totalProgress->setProperty(kControlIdProperty, int(ID_SECOND_PROGRESS_CTRL));
    m_controls.push_back(m_totalProgress);
    // Set before the first layout, which reads the labels' hidden state to decide how far down the
    // log may reach.
    ShowProgressGroup(false);
}

void CVarnstowView::WatchHoverAndDrops()
{
    // Every control reports mouse moves to the view first, and drops land on the view wherever
    // they fall.
    for (QWidget* control : m_controls) {
        // With drops switched off on the control, Qt offers the drag to its parent, and so in the
        // end to the view.
        control->setAcceptDrops(false);
        WatchHover(control);
        // The search goes down through all levels, because a scrolling control receives its mouse
        // moves at the viewport, not at the control itself.
        for (QWidget* child : control->findChildren<QWidget*>()) {
            child->setAcceptDrops(false);
            // The list's viewport is left out. For a list, eventFilter() finds no text and would
            // send an empty one over the path that hoverText reports.
            if (control != m_list || child == m_list->horizontalHeader())
                WatchHover(child);
        }
    }
}

void CVarnstowView::UnifyButtonFonts()
{
    // One caption size for every button: the largest at which each caption fits its button.
    QFont font = m_selectButton->font();
    int pixels = QFontInfo(font).pixelSize();
    // Sets the same font on the buttons in turn and stops at the first whose CaptionFont() answers
    // with another pixel size, the sign that the caption does not fit at this one. A round that
    // returns true has therefore given all buttons the same size. The other widgets in m_controls
    // are passed over by the cast.
    auto fitsAll = [this, &font] {
        for (QWidget* control : m_controls) {
            if (auto* button = qobject_cast<CImageButton*>(control)) {
                button->setFont(font);
                if (button->CaptionFont().pixelSize() != QFontInfo(font).pixelSize())
                    return false;
            }
        }
        return true;
    };
    // Puts the size in pixels first, so that the comparison and the steps below work in one unit
    // even if the font came in points.
    font.setPixelSize(pixels);
    while (pixels > 8 && !fitsAll())
        font.setPixelSize(--pixels);
}

void CVarnstowView::WatchHover(QWidget* widget)
{
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

// --- Layout and painting ------------------------------------------------------------------------

void CVarnstowView::LayoutControls(int W, int H)
{
    // M is the middle of the view. The upper rows hang from the top and reach down to M, the save
    // row sits just below M, and the last row is measured from H, so a taller view gives its extra
    // height to the list, the preview and the log.
    const int M = H / 2;
    auto place = [](QWidget* w, int left, int top, int right, int bottom) {
        // A width or height that would turn negative becomes 0: at W = 200 the list would run from
        // 10 to -20 and gets no width.
        if (w)
            w->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
    };
    place(m_selectButton, 10, 80, 110, 108);
    place(m_removeButton, 115, 80, 215, 108);
    place(m_repairButton, 220, 80, 320, 108);
    place(m_previewLabel, W - 210, 95, W - 120, 111);
    place(m_list, 10, 113, W - 220, M + 25);
    // As wide as the list (W - 230) and 15 pixels higher than its M - 88, so the tiled picture
    // does not start a second row inside the list.
    UpdateListBackground(W - 230, M - 73);
    place(m_preview, W - 210, 113, W - 10, M + 25);
    place(m_destinationLabel, 10, M + 30, 300, M + 56);
    place(m_destination, 305, M + 32, W - 280, M + 54);
    place(m_browseButton, W - 275, M + 30, W - 225, M + 56);
    place(m_saveButton, W - 220, M + 30, W - 150, M + 56);
    place(m_extractMedia, W - 145, M + 30, W - 10, M + 56);
    if (m_fileProgressLabel && m_totalProgressLabel) {
        // isHidden() tells what was asked for, while isVisible() would be false for all controls
        // before the window is shown. The log ends at H - 70 without progress rows, at H - 105
        // with both and at H - 90 with the total alone. For H = 700 and both rows, it ends at 595,
        // the labels take 600 to 618 and 623 to 641, and the bottom band starts at 640.
        if (m_fileProgressLabel->isHidden() && m_totalProgressLabel->isHidden())
            place(m_log, 10, M + 61, W - 10, H - 70);
        else if (!m_fileProgressLabel->isHidden())
            LayoutProgressArea(10, M + 61, W - 10, H - 105);
        else
            LayoutProgressArea(10, M + 61, W - 10, H - 90);
    }
    place(m_stopButton, W - 130, H - 40, W - 70, H - 10);
    place(m_exitButton, W - 65, H - 40, W - 10, H - 10);
    place(m_instructions, 75, H - 50, 385, H - 5);
}

// The four numbers are the log's rectangle; the progress rows hang below its lower edge b, outside
// it. The caller has to leave room for them under b: 46 pixels for two rows, 23 for one.
void CVarnstowView::LayoutProgressArea(int l, int t, int r, int b)
{
    auto place = [](QWidget* w, int left, int top, int right, int bottom) {
        w->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
    };
    place(m_log, l, t, r, b);
    if (!m_fileProgressLabel->isHidden()) {
        place(m_fileProgressLabel, l, b + 5, l + 150, b + 23);
        place(m_fileProgress, l + 155, b + 5, r, b + 18);
        place(m_totalProgressLabel, l, b + 28, l + 150, b + 46);
        place(m_totalProgress, l + 155, b + 28, r, b + 41);
    } else {
        // With the file row hidden, the total row moves up into its place.
        place(m_totalProgressLabel, l, b + 5, l + 150, b + 23);
        place(m_totalProgress, l + 155, b + 5, r, b + 18);
    }
}

void CVarnstowView::UpdateListBackground(int width, int height)
{
    if (!m_list || width <= 0 || height <= 0)
        return;
    const QSize size(width, height);
    const qreal dpr = devicePixelRatioF();
    // The layout runs at every resize and relayout, so the costly smooth scaling is skipped when
    // neither the size nor the screen's pixel ratio has changed.
    if (size == m_listBackgroundSize && qFuzzyCompare(m_list->BackgroundPicture().devicePixelRatio(), dpr))
        return;
    m_listBackgroundSize = size;
    // Scaled in device pixels and then marked with the ratio: 770 by 277 at a ratio of 2 becomes a
    // picture of 1540 by 554 that still covers 770 by 277 in the list.
    QPixmap scaled = ViewArtwork::Pixmap(ViewArtwork::ListBackground, dpr)
                         .scaled(size * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    m_list->SetBackgroundPicture(scaled);
}

void CVarnstowView::RelayoutControls()
{
    LayoutControls(width(), height());
}

void CVarnstowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutControls(width(), height());
}

void CVarnstowView::paintEvent(QPaintEvent* event)
{
    // Qt's backing store is the off-screen picture: everything below reaches the screen at once.
    const int W = width();
    const int H = height();
    const qreal dpr = devicePixelRatioF();
    QPainter p(this);
    p.setClipRegion(event->region());
    // The view is declared opaque, so Qt clears nothing beforehand. This fill gives a defined
    // colour to whatever the pictures and the body below leave uncovered.
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap banner = ViewArtwork::Pixmap(ViewArtwork::TopBanner, dpr);
    p.drawPixmap(QPoint(0, 0), banner);
    if (W - 100 > 173)
        p.drawPixmap(QRect(400, 0, W - 400, 72), ViewArtwork::Pixmap(ViewArtwork::TopFiller, dpr));
    // The body runs from 72 to H - 50 and the bottom band starts at H - 60, so they overlap by ten
    // pixels. The band has to be drawn after the body, and the corner after the band.
    p.fillRect(QRect(0, 72, W, H - 50 - 72), kCaptionColour);
    p.drawPixmap(QRect(0, H - 60, W, 62), ViewArtwork::Pixmap(ViewArtwork::BottomBand, dpr));
    p.drawPixmap(QPoint(0, H - 60), ViewArtwork::Pixmap(ViewArtwork::BottomCorner, dpr));
}

// --- Hover text and drops ------------------------------------------------------------------------

bool CVarnstowView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        // The text of the control under the mouse, as its window text reads.
        QString text;
        QObject* control = watched;
        // The event may come from a viewport or another inner widget, so this climbs to the direct
        // child of the view, which is the control whose text is wanted.
        while (control && control->parent() != this)
            control = control->parent();
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            text = button->text();
        else if (auto* l = qobject_cast<QLabel*>(control))
            text = l->text();
        else if (auto* edit = qobject_cast<QTextEdit*>(control))
            text = LeadingText(*edit->document(), kStatusTextLimit);
        else if (auto* field = qobject_cast<QLineEdit*>(control))
            text = field->text();
        // A control of none of these kinds, such as the preview, sends an empty text, which
        // replaces that of the control the mouse came from.
        Q_EMIT statusTextChanged(text.left(kStatusTextLimit));
    }
    // The base class does not hold the event back, so the control still gets its mouse move.
    return QWidget::eventFilter(watched, event);
}

void CVarnstowView::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag is accepted here; what it carries is first looked at when it is dropped.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CVarnstowView::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CVarnstowView::dropEvent(QDropEvent* event)
{
    AddDroppedFiles(event->mimeData());
    // Reported as not performed, so the source never moves or deletes its files.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void CVarnstowView::AddDroppedFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return;
    QStringList names;
    // Local files become paths with the platform's separators. Other addresses stay as they are
    // and are left to DroppedFiles() to take or refuse.
    for (const QUrl& url : data->urls())
        names.append(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString());
    const jobs::FileListRules::TakenFiles dropped = jobs::FileListRules::DroppedFiles(names);
    for (const QString& name : dropped.taken)
        m_list->AddLine(name);
    // No notice for a drop: the status bar says what stayed out, by name.
    if (!dropped.refused.isEmpty()) {
        QStringList shown;
        for (const QString& name : dropped.refused)
            shown << QFileInfo(name).fileName();
        // A long row of refused names is cut at the status bar's limit, so the last ones may not
        // show.
        Q_EMIT statusTextChanged((texts::kNotTakenDropped + shown.join(QStringLiteral(", "))).left(kStatusTextLimit));
    }
}

// --- File list commands -----------------------------------------------------------------------

QStringList CVarnstowView::Lines() const
{
    QStringList lines;
    for (int i = 0; i < m_list->LineCount(); ++i)
        lines.append(m_list->LineText(i));
    return lines;
}

bool CVarnstowView::IsFileListed(const QString& path) const
{
    return jobs::FileListRules::IsListed(Lines(), path);
}

void CVarnstowView::AddFilesFromDialog()
{
    // Tested here as well as through the button's enabled state, so a call that does not come from
    // the button follows the same rule. The other guarded commands work the same way.
    if (!m_applied.select) {
        qCDebug(lcUi) << "Select files refused: not offered";
        return;
    }
    QStringList names;
    // Formula files first, as ever; then every document the program repairs, each family, all files.
    const QString filters = QtNameFilter(texts::kOpenFilter) + QStringLiteral(";;")
        + jobs::documents::DocumentFilters().join(QStringLiteral(";;"));
    // A cancelled dialog leaves the list, the log and the work root untouched.
    if (!FileDialogs().GetOpenFileNames(this, filters, &names))
        return;
    AddChosenFiles(names);
}

void CVarnstowView::AddFilesFromPaths(const QStringList& paths)
{
    if (!m_applied.select) {
        qCDebug(lcUi) << "files from the command line refused: Select files not offered";
        return;
    }
    const jobs::FileListRules::TakenFiles given = jobs::FileListRules::CommandLineFiles(paths);
    if (!given.refused.isEmpty()) {
        // Once the window is up (at the start, this comes before it shows).
        QString html = texts::kNotTakenGiven.toHtmlEscaped();
        // The message is HTML, so names are escaped: an "&" in a file name would otherwise be read
        // as the start of an entity.
        for (const QString& name : given.refused)
            html += QStringLiteral("<br>") + name.toHtmlEscaped();
        // The text is captured by value because this call has returned by the time the notice
        // opens. Files that were accepted are listed without waiting for it.
        QTimer::singleShot(0, this, [this, html] { ShowMessage(html, jobs::kNotice); });
    }
    const QStringList& names = given.taken;
    if (names.isEmpty())
        return;
    // One line with mark 1 is enough to keep the present list.
    bool repairedListed = false;
    for (int line = 0; line < m_list->LineCount(); ++line)
        repairedListed = repairedListed || m_list->RepairedMark(line) == 1;
    // With no repaired line there is no work to lose, so the files go the way of the Select files
    // dialog, which may replace the list.
    if (!repairedListed) {
        AddChosenFiles(names);
        return;
    }
    // A file manager opening a document with us must not throw away repaired work that may not
    // be saved yet: the files join the list beside it.
    AddChoices(m_jobs->ListRules().TakeFilesBeside(Lines(), names).choices);
    ApplyAvailability(m_jobs->Availability());
}

void CVarnstowView::AddChoices(const std::vector<jobs::FileListRules::Choice>& choices)
{
    // A notice for a name already listed takes the wait cursor away, if one is up, while it is open.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    for (const auto& choice : choices) {
        if (!choice.duplicate) {
            m_list->AddLine(choice.name);
            continue;
        }
        // One cursor is taken off and one put back, so the stack is as deep afterwards as before
        // and the caller's own restoreOverrideCursor() still matches its set.
        if (waiting)
            QApplication::restoreOverrideCursor();
        ShowMessage(choice.name.toHtmlEscaped() + texts::kAlreadyListed, jobs::kNotice);
        if (waiting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void CVarnstowView::AddChosenFiles(const QStringList& names)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Old work goes before the new files are listed. AddFilesFromPaths() avoids this method when a
    // repaired line is present for that reason.
    m_jobs->RemoveWorkRootIfPresent();
    // Lines() has to be read before the list is emptied, since the choice depends on what is
    // listed now. The new names are added only after the emptying, or they would be removed with
    // the old ones.
    const auto chosen = m_jobs->ListRules().TakeChosenFiles(Lines(), names);
    if (chosen.replaceList)
        m_list->RemoveAllLines();
    // The prompt is reset even when no names were given; the preview and availability change only
    // when there are some.
    SetLogText(jobs::texts::kPromptChosen);
    if (!names.isEmpty()) {
        ShowPreview(QString(), jobs::kPreviewSelectToRepair);
        AddChoices(chosen.choices);
        ApplyAvailability(m_jobs->Availability());
    }
    // Matches the wait cursor set at the start; a return added in between would leave that cursor
    // up.
    QApplication::restoreOverrideCursor();
}

void CVarnstowView::RemoveSelectedFiles()
{
    if (!m_applied.repairRemove) {
        qCDebug(lcUi) << "Remove files refused: not offered";
        return;
    }
    const QList<int> selected = m_list->SelectedLines();
    if (selected.isEmpty()) {
        ShowMessage(texts::kNothingSelected, jobs::kNotice);
        return;
    }
    // Has to run while the lines are still listed, because the selected indexes refer to the full
    // list.
    m_jobs->RemoveWorkFolders(jobs::FileListRules::WorkFoldersOfRemovedLines(Lines(), selected));
    for (auto line = selected.crbegin(); line != selected.crend(); ++line)
        m_list->RemoveLine(*line);
    if (m_list->LineCount() > 0) {
        // While lines remain, the work root, destination, log and instructions stay as they are.
        ShowPreview(QString(), jobs::kPreviewSelectToSee);
        return;
    }
    m_jobs->RemoveWorkRoot();
    m_destination->setText(QString());
    // The rules learn of the empty list before availability is read, and the log and instructions
    // then go back to texts for a list without files.
    m_jobs->ListRules().ListEmptied();
    ApplyAvailability(m_jobs->Availability());
    ShowPreview(QString(), jobs::kPreviewNoFiles);
    SetLogText(jobs::texts::kPromptStart);
    const auto emptied = jobs::instructions::ListEmptied();
    SetInstructions(emptied.text, emptied.boldRuns);
}

// --- Job commands ----------------------------------------------------------------------------

void CVarnstowView::OnRepairFiles()
{
    if (!m_applied.repairRemove) {
        qCDebug(lcUi) << "Repair files refused: not offered";
        return;
    }
    m_jobs->OnRepairFiles();
}

void CVarnstowView::OnBrowseFolder()
{
    if (!m_applied.saveGroup) {
        qCDebug(lcUi) << "Browse refused: not offered";
        return;
    }
    QString chosen;
    // Cancelling, or a folder that AcceptBrowsedFolder() turns down, leaves the destination text
    // as it was.
    if (!FileDialogs().GetExistingDirectory(this, texts::kBrowseTitle, &chosen))
        return;
    QString folder;
    if (jobs::JobController::AcceptBrowsedFolder(chosen, &folder))
        m_destination->setText(QDir::toNativeSeparators(folder));
}

void CVarnstowView::OnSaveFiles()
{
    if (!m_applied.saveGroup) {
        qCDebug(lcUi) << "Save refused: not offered";
        return;
    }
    m_jobs->OnSaveFiles();
}

void CVarnstowView::OnStop()
{
    // Stop has two separate states, shown and enabled, and both must hold.
    if (!m_applied.stopShown || !m_applied.stopEnabled) {
        qCDebug(lcUi) << "Stop refused: not offered";
        return;
    }
    m_jobs->OnStop();
}

void CVarnstowView::OnPreviewItem(int line)
{
    m_jobs->OnPreviewItem(line);
}

bool CVarnstowView::RemoveWorkRoot()
{
    return m_jobs->RemoveWorkRoot();
}

void CVarnstowView::OnJobEnded()
{
    // The controller closes the job first, so that the availability read next is that of the time
    // after it.
    m_jobs->FinishEndedJob();
    ApplyAvailability(m_jobs->Availability());
}

// --- State operations ------------------------------------------------------------------------

void CVarnstowView::EnableRepairRemove(bool on)
{
    // Starts from the set in force and changes one flag, so the other flags survive. The four
    // methods after this one do the same for theirs.
    jobs::ControlAvailability a = m_applied;
    a.repairRemove = on;
    ApplyAvailability(a);
}

void CVarnstowView::EnableSaveGroup(bool on)
{
    jobs::ControlAvailability a = m_applied;
    a.saveGroup = on;
    ApplyAvailability(a);
}

void CVarnstowView::SetSelectAllowed(bool on)
{
    jobs::ControlAvailability a = m_applied;
    a.select = on;
    ApplyAvailability(a);
}

void CVarnstowView::ShowStopButton(bool show)
{
    jobs::ControlAvailability a = m_applied;
    a.stopShown = show;
    ApplyAvailability(a);
}

void CVarnstowView::EnableStopButton(bool on)
{
    jobs::ControlAvailability a = m_applied;
    a.stopEnabled = on;
    ApplyAvailability(a);
}

void CVarnstowView::ApplyAvailability(const jobs::ControlAvailability& availability)
{
    // Only a change is logged, but the states below are applied and the signal is sent on every
    // call.
    if (availability != m_applied)
        qCDebug(lcUi) << "offered: select" << availability.select << "repair/remove" << availability.repairRemove
                      << "save" << availability.saveGroup << "stop" << availability.stopShown
                      << availability.stopEnabled;
    // Stored before the signal goes out, so a listener that asks the view again meets the new set.
    m_applied = availability;
    // Skips a control that does not exist yet.
    auto enable = [](QWidget* w, bool on) {
        if (w)
            w->setEnabled(on);
    };
    enable(m_selectButton, m_applied.select);
    enable(m_repairButton, m_applied.repairRemove);
    enable(m_removeButton, m_applied.repairRemove);
    enable(m_browseButton, m_applied.saveGroup);
    enable(m_saveButton, m_applied.saveGroup);
    enable(m_extractMedia, m_applied.saveGroup);
    enable(m_destination, m_applied.saveGroup);
    if (m_stopButton) {
        // Enabled and shown are set apart, so a Stop button can stay in view while it no longer
        // takes clicks.
        m_stopButton->setEnabled(m_applied.stopEnabled);
        m_stopButton->setHidden(!m_applied.stopShown);
    }
    // A background deletion shows, without holding anything up.
    if (m_applied.busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    Q_EMIT availabilityChanged();
}

void CVarnstowView::ShowProgressGroup(bool show)
{
    // Changes visibility alone. The log keeps its old rectangle until LayoutControls() runs again,
    // by RelayoutControls() or a resize.
    for (QWidget* w : { static_cast<QWidget*>(m_fileProgressLabel), static_cast<QWidget*>(m_totalProgressLabel),
             static_cast<QWidget*>(m_fileProgress), static_cast<QWidget*>(m_totalProgress) })
        w->setHidden(!show);
}

void CVarnstowView::ShowTotalProgressOnly(bool show)
{
    // The file row is hidden whatever `show` says; only the total row follows it. The next layout
    // then uses the single-row arrangement.
    m_fileProgressLabel->hide();
    m_fileProgress->hide();
    m_totalProgressLabel->setHidden(!show);
    m_totalProgress->setHidden(!show);
}

// --- Log, progress, preview, instructions ------------------------------------------------------

void CVarnstowView::AppendLog(const QString& text, jobs::LogColour colour)
{
    AppendLogRows({ LogRow { text, colour, false } });
}

void CVarnstowView::AppendLogDetail(const QString& text)
{
    // The last field marks the row as a detail, so it follows the setting made by
    // SetLogDetailsShown().
    AppendLogRows({ LogRow { text, jobs::LogColour::Black, true } });
}

void CVarnstowView::AppendLogRows(const std::vector<LogRow>& rows)
{
    // The qualifier picks the free function of the namespace; without it the name would find this
    // method.
    view::AppendLogRows(*m_log, rows, m_detailsShown);
}

void CVarnstowView::SetLogDetailsShown(bool shown)
{
    // Kept for rows appended later, which are given this state when they are added.
    m_detailsShown = shown;
    QTextDocument* document = m_log->document();
    // Detail rows are known by their block's user state. They are hidden, not deleted, so showing
    // them again needs no second copy of the log.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        if (block.userState() == kDetailRowState)
            block.setVisible(shown);
    // Changing a block's visibility does not lay the text out anew; marking the whole document
    // dirty does, so hidden rows give up their space.
    document->markContentsDirty(0, document->characterCount());
    m_log->viewport()->update();
    m_log->ensureCursorVisible();
}

void CVarnstowView::ClearLog()
{
    // A save starts: its rows follow the repair's, which the window keeps, so what the repair
    // found can still be read once the files are saved.
    if (m_jobs && m_jobs->SaveStarted() && !m_log->document()->isEmpty()) {
        // The cursor moves to the end, which also scrolls the kept rows up so that the save's rows
        // come into view.
        m_log->moveCursor(QTextCursor::End);
        return;
    }
    m_log->clear();
}

void CVarnstowView::SetLogText(const QString& text)
{
    m_log->clear();
    QTextCursor cursor(m_log->document());
    QTextCharFormat format;
    // Weight and colour are given with the text, so it does not take on the format of a coloured
    // row that stood there before.
    format.setFontWeight(QFont::Bold);
    format.setForeground(m_log->palette().color(QPalette::Text));
    cursor.insertText(text, format);
    m_log->setTextCursor(cursor);
}

// ProgressBar::File picks the file bar, any other value the total bar; SetProgressPos() chooses in
// the same way.
void CVarnstowView::SetProgressRange(jobs::ProgressBar bar, int low, int high)
{
    (bar == jobs::ProgressBar::File ? m_fileProgress : m_totalProgress)->SetRange(low, high);
}

void CVarnstowView::SetProgressPos(jobs::ProgressBar bar, int pos)
{
    (bar == jobs::ProgressBar::File ? m_fileProgress : m_totalProgress)->SetPos(pos);
}

// Callers without a picture pass an empty path and a code, such as kPreviewNoFiles, to choose what
// the preview shows instead.
void CVarnstowView::ShowPreview(const QString& picturePath, int code)
{
    m_preview->SetPicture(picturePath, code);
    m_preview->SetDisplayMode(CPictureBox::Stretched);
    m_preview->update();
}

void CVarnstowView::SetInstructions(const QString& text, const std::vector<jobs::BoldRun>& boldRuns)
{
    QTextDocument* document = m_instructions->document();
    // Replaces the text together with its old formats, so bold runs of the previous instructions
    // do not carry over.
    document->setPlainText(text);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (const jobs::BoldRun& run : boldRuns) {
        QTextCursor cursor(document);
        // Qt refuses a position beyond the document, so both ends are held inside the text: a run
        // from 15 to 30 in a text of 20 characters becomes bold from 15 to 20.
        cursor.setPosition(std::clamp(run.start, 0, int(text.size())));
        cursor.setPosition(std::clamp(run.end, 0, int(text.size())), QTextCursor::KeepAnchor);
        // Merging changes the weight alone and keeps the document's font and size.
        cursor.mergeCharFormat(bold);
    }
}

// --- File list and save group reads ----------------------------------------------------------

int CVarnstowView::LineCount() const
{
    return m_list->LineCount();
}

QString CVarnstowView::LineText(int line) const
{
    return m_list->LineText(line);
}

quint32 CVarnstowView::RepairedMark(int line) const
{
    return m_list->RepairedMark(line);
}

void CVarnstowView::ShowPreviewNote(const QString& note)
{
    m_preview->SetNote(note);
    m_preview->update();
}

void CVarnstowView::ShowVerdict(int line, const std::optional<jobs::FileVerdict>& verdict)
{
    m_list->ShowVerdict(line, verdict);
}

void CVarnstowView::SetRepairedMark(int line, quint32 mark)
{
    m_list->SetRepairedMark(line, mark);
}

QString CVarnstowView::DestinationText() const
{
    return m_destination->text();
}

bool CVarnstowView::ExtractMediaChecked() const
{
    return m_extractMedia->isChecked();
}

void CVarnstowView::FocusDestination()
{
    m_destination->setFocus(Qt::OtherFocusReason);
    // With the old text selected, the first character typed replaces it.
    m_destination->selectAll();
}

QPushButton* CVarnstowView::Button(ControlId id) const
{
    switch (id) {
    case ID_VARN_BTN_SELECT_FILES:
        return m_selectButton;
    case ID_VARN_BTN_REMOVE_FILES:
        return m_removeButton;
    case ID_VARN_BTN_RECOVER_FILES:
        return m_repairButton;
    case ID_VARN_BTN_SAVE_FILES:
        return m_saveButton;
    case ID_VARN_BTN_STOP:
        return m_stopButton;
    case ID_VARN_BTN_EXIT:
        return m_exitButton;
    case ID_VARN_BTN_BROWSE:
        return m_browseButton;
    // Ids of controls that are not buttons end here, so callers have to expect null.
    default:
        return nullptr;
    }
}

} // namespace view

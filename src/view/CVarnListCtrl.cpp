/*
 * Shows file paths in a two-column table, each path with a status cell, over a tiled background
 * picture. Marks and verdict kinds are stored in the table items, while three running totals
 * supply the text of the Status header. Verdict changes and line removal take the old verdict out
 * of the totals while the cell still holds it, and the header is then rebuilt and fitted to its
 * column. Line numbers outside the list are ignored or answered with an empty value. The mouse and
 * key handlers turn moves, presses and keys into hoverText and previewRequested.
 */
#include "view/CVarnListCtrl.h"

#include "view/ViewArtwork.h"
#include "view/ViewTexts.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace view {

namespace {
    constexpr int kMarkRole = Qt::UserRole + 1;
    constexpr int kVerdictRole = Qt::UserRole + 2; // the VerdictKind of the Status cell, when decided
    constexpr int kStatusIndex = 1;

    QIcon VerdictIcon(jobs::VerdictKind kind)
    {
        QStyle* style = QApplication::style();
        switch (kind) {
        case jobs::VerdictKind::Repaired:
        case jobs::VerdictKind::RepairedNotVerified:
            return style->standardIcon(QStyle::SP_DialogApplyButton);
        case jobs::VerdictKind::RepairedWithLosses:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case jobs::VerdictKind::NotRepaired:
            break;
        }
        // NotRepaired, and a value without a case of its own, ends here with the critical icon.
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    }
    constexpr int kImageIndex = 2; // the formula document of the image strip

    QIcon LineIcon()
    {
        QIcon icon;
        // Two scales of one image let the icon pick the sharper pixmap on a high-density screen.
        icon.addPixmap(ViewArtwork::ListImage(kImageIndex, 1.0));
        icon.addPixmap(ViewArtwork::ListImage(kImageIndex, 2.0));
        return icon;
    }
}

CVarnListCtrl::CVarnListCtrl(QWidget* parent)
    : QTableWidget(0, 2, parent)
{
    setHorizontalHeaderLabels({ texts::kFileNameColumn, texts::kStatusColumn });
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    setColumnWidth(0, 900);
    // The verdict is read before the long path: the Status column is shown first.
    setColumnWidth(kStatusIndex, 190);
    // Only the visual order changes. The logical indexes stay 0 for the path and 1 for the status,
    // and item(), setItem() and the resize handler below use those.
    horizontalHeader()->moveSection(kStatusIndex, 0);
    verticalHeader()->hide();
    // A font 15 pixels high gives 23, so the floor of 24 holds and leaves room for the 20-pixel
    // icons; a 20-pixel font gives 28.
    verticalHeader()->setDefaultSectionSize(std::max(24, fontMetrics().height() + 8));
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab walk the window's controls instead of the list's cells.
    setTabKeyNavigation(false);
    setIconSize(QSize(20, 20));
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setSortingEnabled(false);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The background picture is painted by paintEvent, under the lines.
    viewport()->setAutoFillBackground(false);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    m_statusHeader = texts::kStatusColumn;
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (logical == kStatusIndex)
            FitStatusHeader();
    });
}

QString CVarnListCtrl::ElideAtWord(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // Qt's elision, moved back to the last word that fits whole.
    const QString ellipsis(QChar(0x2026));
    const QString elided = metrics.elidedText(text, Qt::ElideRight, width);
    QString kept = elided.endsWith(ellipsis) ? elided.chopped(1) : elided;
    // A cut just before a space leaves a whole last word, which stays. Otherwise the text goes
    // back to its last space: "Repaired 3 of 5" cut to "Repaired 3 o" has 'f' next, so it becomes
    // "Repaired 3". With no space to go back to, the ellipsis stands alone.
    if (kept.size() < text.size() && !text.at(kept.size()).isSpace()) {
        const qsizetype space = kept.lastIndexOf(QLatin1Char(' '));
        kept = space > 0 ? kept.left(space) : QString();
    }
    // Separators left at the end would stand between the last word and the ellipsis.
    while (kept.endsWith(QLatin1Char(' ')) || kept.endsWith(QLatin1Char(',')) || kept.endsWith(QLatin1Char(':')))
        kept.chop(1);
    return kept + ellipsis;
}

QString CVarnListCtrl::StatusHeaderShown() const
{
    const QTableWidgetItem* header = horizontalHeaderItem(kStatusIndex);
    return header ? header->text() : QString();
}

void CVarnListCtrl::FitStatusHeader()
{
    QTableWidgetItem* header = horizontalHeaderItem(kStatusIndex);
    if (!header)
        return;
    // The room the header leaves its text: the section less the style's margins on both sides.
    const int margin = horizontalHeader()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    const int room = horizontalHeader()->sectionSize(kStatusIndex) - 2 * margin - 4;
    // Elided from the whole text, not from what the header shows now, so widening the column
    // brings words back.
    header->setText(ElideAtWord(m_statusHeader, horizontalHeader()->fontMetrics(), room));
    header->setToolTip(m_statusHeader);
    header->setData(Qt::AccessibleTextRole, m_statusHeader); // a screen reader reads it whole
}

void CVarnListCtrl::AddLine(const QString& path)
{
    // Built when the first line is added and shared by all later lines.
    static const QIcon icon = LineIcon();
    auto* item = new QTableWidgetItem(icon, path);
    item->setData(kMarkRole, quint32(0));
    item->setToolTip(path); // the info tip
    item->setBackground(Qt::white);
    item->setForeground(Qt::black);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    const int row = rowCount();
    // The row has to exist before setItem() can place anything in it; the table then owns both
    // items.
    insertRow(row);
    setItem(row, 0, item);
    auto* status = new QTableWidgetItem;
    status->setBackground(Qt::white);
    status->setForeground(Qt::black);
    status->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // The empty status cell is made with the line, so ShowVerdict() has a cell to fill and need
    // not create one.
    setItem(row, kStatusIndex, status);
    UpdateStatusHeader();
}

void CVarnListCtrl::ShowVerdict(int line, const std::optional<jobs::FileVerdict>& verdict)
{
    QTableWidgetItem* it = (line >= 0 && line < rowCount()) ? item(line, kStatusIndex) : nullptr;
    if (!it)
        return;
    if (!verdict) {
        it->setText(QString());
        it->setIcon(QIcon());
        it->setToolTip(QString());
        it->setData(Qt::AccessibleDescriptionRole, QString());
        // Must come before the stored kind is cleared below, since CountVerdict() reads it from
        // the cell.
        CountVerdict(*it, -1);
        it->setData(kVerdictRole, QVariant());
    } else {
        // Takes out the old verdict before the new one is stored, so a line repaired twice counts
        // once. From NotRepaired to Repaired, the decided total goes down and up again and the
        // repaired total rises by one.
        CountVerdict(*it, -1);
        it->setText(jobs::VerdictName(verdict->kind));
        it->setIcon(VerdictIcon(verdict->kind));
        it->setToolTip(verdict->summary);
        it->setData(Qt::AccessibleDescriptionRole, verdict->summary);
        it->setData(kVerdictRole, int(verdict->kind));
        CountVerdict(*it, +1);
    }
    UpdateStatusHeader();
}

QString CVarnListCtrl::StatusText(int line) const
{
    const QTableWidgetItem* it = (line >= 0 && line < rowCount()) ? item(line, kStatusIndex) : nullptr;
    return it ? it->text() : QString();
}

void CVarnListCtrl::CountVerdict(const QTableWidgetItem& status, int sign)
{
    const QVariant kind = status.data(kVerdictRole);
    // A cell without a verdict changes no total, so callers need not check first.
    if (!kind.isValid())
        return;
    m_decided += sign;
    // Whatever is not NotRepaired counts as repaired. Lines with Repaired, RepairedWithLosses and
    // NotRepaired give 3 decided, 2 repaired and 1 with losses.
    m_repaired += jobs::VerdictKind(kind.toInt()) != jobs::VerdictKind::NotRepaired ? sign : 0;
    m_withLosses += jobs::VerdictKind(kind.toInt()) == jobs::VerdictKind::RepairedWithLosses ? sign : 0;
}

void CVarnListCtrl::UpdateStatusHeader()
{
    // From the counts kept line by line: a batch sets a verdict per line, and a walk over every
    // line for each would cost the square of the batch.
    const QString text
        = m_decided == 0 ? texts::kStatusColumn : texts::StatusCount(m_repaired, rowCount(), m_withLosses);
    m_statusHeader = text;
    FitStatusHeader();
}

QString CVarnListCtrl::LineText(int line) const
{
    const QTableWidgetItem* it = (line >= 0 && line < rowCount()) ? item(line, 0) : nullptr;
    return it ? it->text() : QString();
}

quint32 CVarnListCtrl::RepairedMark(int line) const
{
    const QTableWidgetItem* it = (line >= 0 && line < rowCount()) ? item(line, 0) : nullptr;
    return it ? it->data(kMarkRole).toUInt() : 0;
}

void CVarnListCtrl::SetRepairedMark(int line, quint32 mark)
{
    if (QTableWidgetItem* it = (line >= 0 && line < rowCount()) ? item(line, 0) : nullptr)
        it->setData(kMarkRole, mark);
}

void CVarnListCtrl::RemoveLine(int line)
{
    if (line >= 0 && line < rowCount()) {
        // The totals are adjusted first, because removeRow() deletes the cell that holds the kind.
        if (const QTableWidgetItem* status = item(line, kStatusIndex))
            CountVerdict(*status, -1);
        removeRow(line);
    }
    UpdateStatusHeader(); // the count follows the lines that are left
}

void CVarnListCtrl::RemoveAllLines()
{
    setRowCount(0);
    // Clearing the rows does not go through CountVerdict(), so the totals are reset by hand.
    m_decided = m_repaired = m_withLosses = 0;
    UpdateStatusHeader();
}

QList<int> CVarnListCtrl::SelectedLines() const
{
    QList<int> lines;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        lines.append(index.row());
    // The selection model promises no row order; callers that remove lines from the end rely on
    // this one.
    std::sort(lines.begin(), lines.end());
    return lines;
}

int CVarnListCtrl::SelectionMark() const
{
    // Taken from the table's current cell, not from the selection, so it can name a line that is
    // not selected.
    const int row = currentRow();
    return row >= 0 && row < rowCount() ? row : -1;
}

void CVarnListCtrl::SetBackgroundPicture(const QPixmap& picture)
{
    m_background = picture;
    viewport()->update();
}

void CVarnListCtrl::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base class opens its own on the same
        // viewport. With the viewport's own filling switched off, this pass has to cover the whole
        // area.
        QPainter p(viewport());
        if (m_background.isNull())
            p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
        else
            p.drawTiledPixmap(viewport()->rect(), m_background);
    }
    QTableWidget::paintEvent(event);
}

void CVarnListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return; // over no line nothing happens, not even the base handling
    // The line's path, over its Status cell as well.
    const QTableWidgetItem* line = item(index.row(), 0);
    const QString text = line ? line->text() : QString();
    if (!text.isEmpty())
        Q_EMIT hoverText(text);
    QTableWidget::mouseMoveEvent(event);
}

void CVarnListCtrl::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first, so the selection and current line are already updated when the
    // preview is requested.
    QTableWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        Q_EMIT previewRequested(index.row());
}

void CVarnListCtrl::keyPressEvent(QKeyEvent* event)
{
    // Only a key that moves to another line, or Enter and Space on a line, asks for its preview:
    // modifier keys, Tab and keys the list ignores leave the pane as it is.
    const int before = SelectionMark();
    QTableWidget::keyPressEvent(event);
    const int mark = SelectionMark();
    const bool explicitRequest
        = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (mark >= 0 && (mark != before || explicitRequest))
        Q_EMIT previewRequested(mark);
}

} // namespace view

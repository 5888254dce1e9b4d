/*
 * Keeps the listed paths in a one-column table whose items hold all there is to know of a line:
 * the item's text is the path and a data role of its own holds the repaired mark, so both go when
 * a row goes. Access by line number checks the range first and falls back to an empty text, 0 or
 * no action. Painting lays the background down before the base class draws the rows. The mouse
 * press and key handlers let the base class move the selection first and only then ask for a
 * preview.
 */
#include "view/CVarnListCtrl.h"

#include "view/ViewArtwork.h"
#include "view/ViewTexts.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace view {

namespace {
    constexpr int kMarkRole = Qt::UserRole + 1;
    constexpr int kImageIndex = 2; // the formula document of the image strip

    // One icon that holds the same strip image at scale 1 and 2, so Qt can pick the one that suits
    // the screen's pixel ratio.
    QIcon LineIcon()
    {
        QIcon icon;
        icon.addPixmap(ViewArtwork::ListImage(kImageIndex, 1.0));
        icon.addPixmap(ViewArtwork::ListImage(kImageIndex, 2.0));
        return icon;
    }
}

CVarnListCtrl::CVarnListCtrl(QWidget* parent)
    : QTableWidget(0, 1, parent)
{
    setHorizontalHeaderLabels({ texts::kFileNameColumn });
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    setColumnWidth(0, 900);
    verticalHeader()->hide();
    // A row is at least 24 pixels high, which leaves 4 around the 20-pixel icon. A font 20 pixels
    // high raises it to 28.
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
}

void CVarnListCtrl::AddLine(const QString& path)
{
    // Built with the first line and shared by later ones. Pixmaps need a running application, so
    // this cannot be a constant set up before main.
    static const QIcon icon = LineIcon();
    auto* item = new QTableWidgetItem(icon, path);
    item->setData(kMarkRole, quint32(0));
    item->setToolTip(path); // the info tip
    item->setBackground(Qt::white);
    item->setForeground(Qt::black);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    const int row = rowCount();
    insertRow(row);
    // The table owns the item from here on and deletes it with its row. Sorting is off, so `row`
    // still names the new line.
    setItem(row, 0, item);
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
    if (line >= 0 && line < rowCount())
        removeRow(line);
}

void CVarnListCtrl::RemoveAllLines()
{
    setRowCount(0);
}

QList<int> CVarnListCtrl::SelectedLines() const
{
    QList<int> lines;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        lines.append(index.row());
    // Qt promises no order for selected rows, while callers that remove lines from the back need
    // them ascending.
    std::sort(lines.begin(), lines.end());
    return lines;
}

int CVarnListCtrl::SelectionMark() const
{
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
        // The block ends this painter before the base class opens its own on the same viewport;
        // two at once are not allowed.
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
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty())
        Q_EMIT hoverText(text);
    QTableWidget::mouseMoveEvent(event);
}

void CVarnListCtrl::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first, so the selection already stands on the pressed line when the
    // preview slot runs inside the emit.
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

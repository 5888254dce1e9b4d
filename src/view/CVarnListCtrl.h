#pragma once

#include <QPixmap>
#include <QTableWidget>

#include "jobs/FileVerdict.h"

#include <optional>

namespace view {

// The file list: one "File Name" column of full paths, each line with the formula-file image and
// its repaired mark (0 not repaired, 1 repaired) as item data. Lines keep the order in which they
// were added. White lines over a background picture; grid lines; several lines selectable.
// Interface thread only.
class CVarnListCtrl : public QTableWidget {
    Q_OBJECT

public:
    explicit CVarnListCtrl(QWidget* parent = nullptr);

    // Appends a line with mark 0.
    void AddLine(const QString& path);
    int LineCount() const { return rowCount(); }
    QString LineText(int line) const; // empty outside the list
    quint32 RepairedMark(int line) const; // 0 outside the list
    void SetRepairedMark(int line, quint32 mark);
    // The Status column: the verdict of the line's last repair (icon, short text; the summary as
    // tooltip and accessible description), or empty; the column's header counts the repaired lines.
    void ShowVerdict(int line, const std::optional<jobs::FileVerdict>& verdict);
    QString StatusText(int line) const;
    // The header's whole text (also its tooltip); the header shows it elided at a word boundary
    // where the column is too narrow (StatusHeaderShown()).
    QString StatusHeader() const { return m_statusHeader; }
    QString StatusHeaderShown() const;
    // `text` as it fits in `width` pixels of `metrics`: whole, or its first words followed by an
    // ellipsis, never a word cut.
    static QString ElideAtWord(const QString& text, const QFontMetrics& metrics, int width);
    void RemoveLine(int line);
    void RemoveAllLines();
    // Selected line indexes, lowest first.
    QList<int> SelectedLines() const;
    // The line most recently selected, or -1.
    int SelectionMark() const;

    // The background picture, tiled from the top-left corner of the lines' area.
    void SetBackgroundPicture(const QPixmap& picture);
    const QPixmap& BackgroundPicture() const { return m_background; }

Q_SIGNALS:
    // The mouse is over a line whose text is `text` (never sent for an empty text or no line).
    void hoverText(const QString& text);
    // Show the preview of `line`: a left press on a line, a key that moves the selection mark to
    // another line, or Enter or Space on the marked line. Connected directly, so the preview is
    // done when emit returns.
    void previewRequested(int line);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateStatusHeader();
    void FitStatusHeader();
    // Adds (sign 1) or takes away (-1) the verdict a Status cell holds, if any, from the counts.
    void CountVerdict(const QTableWidgetItem& status, int sign);

    QPixmap m_background;
    QString m_statusHeader;
    // Lines with a verdict, those repaired (with losses or not), those repaired with losses.
    int m_decided = 0;
    int m_repaired = 0;
    int m_withLosses = 0;
};

} // namespace view

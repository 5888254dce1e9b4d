#include "view/LogRows.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace view {

namespace {
    QColor LogQColor(jobs::LogColour colour)
    {
        switch (colour) {
        case jobs::LogColour::Red:
            return QColor(0xFF, 0x00, 0x00);
        case jobs::LogColour::Green:
            return QColor(0x00, 0x99, 0x00);
        case jobs::LogColour::Amber:
            return QColor(0xA3, 0x52, 0x00); // 5.6:1 on white, like the log's other colours readable
        case jobs::LogColour::Black:
            break;
        }
        return QColor(0x00, 0x00, 0x00);
    }
}

void AppendLogRows(QTextEdit& log, const std::vector<LogRow>& rows, bool detailsShown)
{
    if (rows.empty())
        return;
    QTextDocument* document = log.document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // One edit: the layout, the scroll bars and the contentsChanged() listeners see the burst once.
    cursor.beginEditBlock();
    int firstDetailPosition = -1;
    for (const LogRow& row : rows) {
        const int firstBlock = document->blockCount() - 1;
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setForeground(LogQColor(row.colour));
        QString plain = row.text;
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        cursor.insertText(plain, format);
        if (!row.detail)
            continue;
        const QTextBlock first = document->findBlockByNumber(firstBlock);
        if (firstDetailPosition < 0)
            firstDetailPosition = first.position();
        for (QTextBlock block = first; block.isValid() && block != document->lastBlock(); block = block.next()) {
            block.setUserState(kDetailRowState);
            block.setVisible(detailsShown);
        }
    }
    cursor.endEditBlock();
    // Only the new rows are laid out again for their visibility: the whole log would cost a pass
    // over every row it holds.
    if (firstDetailPosition >= 0)
        document->markContentsDirty(firstDetailPosition, document->characterCount() - firstDetailPosition);
    log.setTextCursor(cursor);
    log.ensureCursorVisible();
}

} // namespace view

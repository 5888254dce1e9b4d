/*
 * Parses the part once to find start tags whose xlink reference names nothing in the package, and
 * notes where each such attribute lies in the text. The edits wait until parsing has ended,
 * because the noted offsets refer to the unedited text and a late parse error must discard them
 * all. The helpers decide which references count as package paths and whether a file or folder
 * answers to them.
 */
#include "document/DanglingReferences.h"

#include <QXmlStreamReader>

#include <utility>
#include <vector>

namespace recovery {

namespace {
    const QString kXlinkNs = QStringLiteral("http://www.w3.org/1999/xlink");

    // A link into the package: no scheme, no fragment, not above its root.
    bool IsInternal(const QString& href)
    {
        // A colon anywhere counts as a scheme, so "Pictures/a:b.png" is left alone too.
        return !href.isEmpty() && !href.startsWith(QLatin1Char('#')) && !href.contains(QLatin1Char(':'))
            && !href.startsWith(QLatin1String("../")) && !href.startsWith(QLatin1Char('/'));
    }

    // Brings a link to the form of the file list: "./Object 1/" becomes "Object 1".
    QString Normalised(QString href)
    {
        while (href.startsWith(QLatin1String("./")))
            href.remove(0, 2);
        while (href.endsWith(QLatin1Char('/')))
            href.chop(1);
        return href;
    }

    bool IsThere(const QString& path, const QSet<QString>& files)
    {
        if (files.contains(path))
            return true;
        // The slash keeps "Object 1" from matching "Object 10/content.xml".
        const QString folder = path + QLatin1Char('/');
        for (const QString& file : files)
            if (file.startsWith(folder))
                return true;
        return false;
    }
}

DroppedReferences DropDanglingReferences(const QByteArray& xml, const QSet<QString>& files)
{
    DroppedReferences result { xml, 0 };
    // Worked on as text, so that every other byte stays as it was; offsets are the reader's.
    const QString text = QString::fromUtf8(xml);
    QXmlStreamReader reader(text);
    std::vector<std::pair<qsizetype, qsizetype>> spans; // [begin, end) of each attribute to take out
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView href = reader.attributes().value(kXlinkNs, QStringLiteral("href"));
        if (href.isEmpty() || !IsInternal(href.toString()) || IsThere(Normalised(href.toString()), files))
            continue;
        // The start tag ends where the reader stands; find the attribute inside it.
        const qsizetype end = qsizetype(reader.characterOffset());
        // Well-formed XML allows no raw "<" inside an attribute value, so the last one before the
        // end opens this tag.
        const qsizetype begin = text.lastIndexOf(QLatin1Char('<'), end - 1);
        const QString tag = text.mid(begin, end - begin);
        // The prefix is whatever the document bound to the namespace, and the text search needs it
        // as written.
        QString qualified;
        for (const QXmlStreamAttribute& a : reader.attributes())
            if (a.namespaceUri() == kXlinkNs && a.name() == u"href")
                qualified = a.qualifiedName().toString();
        for (const QChar quote : { QLatin1Char('"'), QLatin1Char('\'') }) {
            const QString start = qualified + QLatin1Char('=') + quote;
            const qsizetype at = tag.indexOf(start);
            if (at < 0)
                continue;
            const qsizetype close = tag.indexOf(quote, at + start.size());
            if (close < 0)
                break;
            // The white space before the attribute goes with it, so the attributes around it stay
            // separated by their own.
            qsizetype from = begin + at;
            while (from > begin && text[from - 1].isSpace())
                --from;
            spans.push_back({ from, begin + close + 1 });
            break;
        }
    }
    if (reader.hasError() || spans.empty())
        return result;
    QString changed = text;
    // From the back, as a removal shifts only what follows it: taking out [10, 20) first would
    // move [50, 60) to 40.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        changed.remove(it->first, it->second - it->first);
    result.xml = changed.toUtf8();
    result.count = int(spans.size());
    return result;
}

} // namespace recovery

/*
 * Puts minimal main parts into a spreadsheet or presentation package that lost its own, so that
 * the surviving sheets or slides are listed again. The file list is taken once and decides the
 * branch; the main part's relationships are then read or, failing that, deduced from part names.
 * From them come lists of pointers ordered by part number, and these become the XML written back
 * into the same target. The pointers refer into the relationship vector, so it must not grow while
 * they are in use. A rebuild answers with the number of surviving sheets or slides, or -1 when a
 * write fails.
 */
#include "document/OfficeOpenXmlStandIns.h"

#include "deep/DeepExtractor.h"
#include "document/XmlCheck.h"
#include "document/XmlElements.h"
#include "workfolder/ExtractionTarget.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace recovery {

namespace {
    // The limit handed to each read of a part here, 67,108,864 bytes. The `ll` suffix keeps the
    // product in 64 bits.
    constexpr qint64 kMaxPartRead = 64ll * 1024 * 1024;
    const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const QByteArray kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
    const QByteArray kRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The same address as the relationship type prefix but without its closing slash: this one is
    // the namespace of the `r:id` attributes, and an id outside it would not be taken as a
    // reference to a relationship.
    const QByteArray kRNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray kSpreadsheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray kPresentationNs = "http://schemas.openxmlformats.org/presentationml/2006/main";

    // One link from a main part to another part. Keeping just the last segment of the type lets
    // the transitional and strict forms of the standard, whose addresses differ before that
    // segment, compare alike. `part` has the form of the entries in the file list, so it can be
    // looked up there and used as a name to write to.
    struct Relationship {
        QByteArray id;
        QByteArray type; // its last segment: "worksheet", "slide", ...
        QString part; // the target, as a path from the package's root
    };

    // The file of `files` named `name` in any case, or empty.
    QString FileNamed(const QStringList& files, const QString& name)
    {
        // The result is the name as the package spells it, not as the caller asked for it, so
        // reads that use it hit the real file. With two names that differ only in case, the first
        // in the list wins.
        const auto it = std::find_if(files.begin(), files.end(),
            [&name](const QString& f) { return f.compare(name, Qt::CaseInsensitive) == 0; });
        return it == files.end() ? QString() : *it;
    }

    // The slash is part of the comparison, so "xl" matches "xl/styles.xml" but not "xlarge/a.xml",
    // nor an "xl" folder deeper in the package.
    bool HoldsFolder(const QStringList& files, const QString& folder)
    {
        return std::any_of(files.begin(), files.end(),
            [&folder](const QString& f) { return f.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive); });
    }

    // The number a part's name ends in ("sheet12.xml": 12), for ordering; large when none.
    int NumberOf(const QString& part)
    {
        // The digits must stand right before the last extension: "slide7.xml" gives 7, while
        // "styles.xml" gives no match.
        static const QRegularExpression trailing(QStringLiteral("(\\d+)\\.[^./]+$"));
        const QRegularExpressionMatch m = trailing.match(part);
        bool ok = false;
        const int n = m.hasMatch() ? m.captured(1).toInt(&ok) : 0;
        // A number too large for an int fails to convert and is treated like a missing one, so
        // such parts sort to the end instead of the front.
        return ok ? n : std::numeric_limits<int>::max();
    }

    // The parts in `folder` whose name is `stem`, a number and ".xml", by their number.
    QStringList NumberedParts(const QStringList& files, const QString& folder, const QString& stem)
    {
        // Everything after the stem has to be digits and ".xml". "sheet3.xml" passes for the stem
        // "sheet"; "sheet3.xml.rels" and "sheetA.xml" do not.
        static const QRegularExpression digits(
            QStringLiteral("^\\d+\\.xml$"), QRegularExpression::CaseInsensitiveOption);
        QStringList parts;
        for (const QString& f : files) {
            if (!f.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive))
                continue;
            const QString name = f.mid(folder.size() + 1);
            if (name.startsWith(stem, Qt::CaseInsensitive) && digits.match(name.mid(stem.size())).hasMatch())
                parts << f;
        }
        // Sorting by value puts sheet2 before sheet10, which sorting by text would reverse. The
        // stable sort leaves parts with equal numbers in the order of the file list.
        std::stable_sort(
            parts.begin(), parts.end(), [](const QString& a, const QString& b) { return NumberOf(a) < NumberOf(b); });
        return parts;
    }

    // The relationships of a part in `folder` ("xl"), or nothing when they are lost or do not parse.
    std::optional<std::vector<Relationship>> ReadRelationships(
        const ExtractionTarget& target, const QStringList& files, const QString& folder, const QString& rels)
    {
        const QString name = FileNamed(files, rels);
        if (name.isEmpty())
            return std::nullopt;
        const QByteArray text = target.ReadFile(name, kMaxPartRead);
        // Text that does not parse counts as lost, which sends the caller to rebuilding. A file
        // that parses but holds no usable entry gives an empty vector instead, and the caller
        // takes that as kept.
        if (!document::CheckXml(text).parses)
            return std::nullopt;
        const std::optional<std::vector<document::XmlElement>> elements = document::ParseXmlElements(text);
        if (!elements || !elements->front().Is(kRelationshipsNs, "Relationships"))
            return std::nullopt;
        std::vector<Relationship> relationships;
        // Index 0 is the root, so just its direct children are read. An entry without an id, type
        // or target is passed over, as is an external one, whose target is no part of the package.
        for (const document::XmlElement& e : *elements) {
            if (e.parent != 0 || !e.Is(kRelationshipsNs, "Relationship"))
                continue;
            const document::XmlAttribute* id = e.Find({}, "Id");
            const document::XmlAttribute* type = e.Find({}, "Type");
            // Within the loop this name hides the extraction target of the parameter list; it is
            // the attribute that is meant below.
            const document::XmlAttribute* target = e.Find({}, "Target");
            const document::XmlAttribute* mode = e.Find({}, "TargetMode");
            if (!id || !type || !target || (mode && mode->value == "External"))
                continue;
            const QString path = QString::fromUtf8(target->value);
            // A target with a leading slash counts from the package's root, any other from
            // `folder`: for "xl", both "/xl/styles.xml" and "styles.xml" become "xl/styles.xml".
            // Cleaning resolves "." and ".." steps, without which the path would not match an
            // entry of the file list.
            const QString part
                = QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path.mid(1) : folder + QLatin1Char('/') + path);
            // With no slash in the type, lastIndexOf gives -1 and the whole value is kept.
            relationships.push_back({ id->value, type->value.mid(type->value.lastIndexOf('/') + 1), part });
        }
        return relationships;
    }

    // Puts the common prefix before the short type and makes the target relative to `folder`:
    // "xl/worksheets/sheet1.xml" is written as "worksheets/sheet1.xml" for "xl".
    QByteArray RelationshipsXml(const std::vector<Relationship>& relationships, const QString& folder)
    {
        QByteArray xml = kDeclaration + "<Relationships xmlns=\"" + kRelationshipsNs + "\">";
        for (const Relationship& r : relationships)
            xml += "<Relationship Id=\"" + r.id + "\" Type=\"" + kRelationshipType + r.type + "\" Target=\""
                + r.part.mid(folder.size() + 1).toHtmlEscaped().toUtf8() + "\"/>";
        return xml + "</Relationships>";
    }

    // An id no relationship of `relationships` has.
    QByteArray FreshId(const std::vector<Relationship>& relationships)
    {
        // Counting starts just past the number of entries, and n entries can block at most n
        // candidates, so the loop ends. With "rId1" and "rId3" present it tries "rId3", finds it
        // taken and returns "rId4".
        for (int n = int(relationships.size()) + 1;; ++n) {
            const QByteArray id = "rId" + QByteArray::number(n);
            if (std::none_of(
                    relationships.begin(), relationships.end(), [&id](const Relationship& r) { return r.id == id; }))
                return id;
        }
    }

    // The relationships of a rebuilt main part: its kept ones when they parse, else one for each
    // part of `kinds` (a relationship type, the folder and the stem of its parts) that survived.
    std::vector<Relationship> RelationshipsOrRebuilt(ExtractionTarget& target, const QStringList& files,
        const QString& folder, const QString& rels, const std::vector<std::pair<const char*, QString>>& kinds,
        bool& rebuilt)
    {
        // `rebuilt` tells the caller whether the relationships file has to be written. Kept
        // entries whose part is gone are dropped from the returned list, so that the new main part
        // does not refer to them; the file itself is not touched here.
        if (std::optional<std::vector<Relationship>> kept = ReadRelationships(target, files, folder, rels)) {
            rebuilt = false;
            std::erase_if(*kept, [&files](const Relationship& r) { return FileNamed(files, r.part).isEmpty(); });
            return *kept;
        }
        rebuilt = true;
        std::vector<Relationship> relationships;
        for (const auto& [type, where] : kinds) {
            // A slash in `where` marks a numbered series, its absence a single file.
            // "worksheets/sheet" splits into the folder "xl/worksheets" and the stem "sheet";
            // "styles.xml" is looked up directly as "xl/styles.xml".
            const QString partFolder = folder + QLatin1Char('/') + where.section(QLatin1Char('/'), 0, -2);
            const QString stem = where.section(QLatin1Char('/'), -1);
            QStringList parts
                = where.contains(QLatin1Char('/')) ? NumberedParts(files, partFolder, stem) : QStringList();
            if (!where.contains(QLatin1Char('/'))) {
                const QString single = FileNamed(files, folder + QLatin1Char('/') + where);
                if (!single.isEmpty())
                    parts << single;
            }
            // The id comes from the size before the entry is added, so ids run rId1, rId2 and on
            // across all kinds without a repeat.
            for (const QString& part : parts)
                relationships.push_back({ "rId" + QByteArray::number(relationships.size() + 1), type, part });
        }
        return relationships;
    }

    // The pointers refer to elements of the vector passed in: it has to outlive them, and adding
    // to it can leave them dangling. Parts with the same number, such as a worksheet and a chart
    // sheet both named sheet1.xml, stay in relationship order.
    std::vector<const Relationship*> OfType(
        const std::vector<Relationship>& relationships, std::initializer_list<const char*> types)
    {
        std::vector<const Relationship*> found;
        for (const Relationship& r : relationships)
            if (std::any_of(types.begin(), types.end(), [&r](const char* t) { return r.type == t; }))
                found.push_back(&r);
        std::stable_sort(found.begin(), found.end(),
            [](const Relationship* a, const Relationship* b) { return NumberOf(a->part) < NumberOf(b->part); });
        return found;
    }

    // The sheetData element is required in a worksheet even when there are no cells, so it is
    // written empty.
    QByteArray EmptySheet()
    {
        return kDeclaration + "<worksheet xmlns=\"" + kSpreadsheetNs + "\"><sheetData/></worksheet>";
    }

    // The folders come first because a part may belong in one that did not survive, such as
    // "xl/worksheets" when each sheet was lost.
    bool Write(ExtractionTarget& target, const QString& name, const QByteArray& bytes, DeepReport& report)
    {
        target.MakeFolders(name);
        return WriteWhole(target, name, bytes, report);
    }

    // ---- Spreadsheets ----

    const std::vector<std::pair<const char*, QString>> kWorkbookParts = {
        { "worksheet", QStringLiteral("worksheets/sheet") },
        { "chartsheet", QStringLiteral("chartsheets/sheet") },
        { "styles", QStringLiteral("styles.xml") },
        { "sharedStrings", QStringLiteral("sharedStrings.xml") },
        { "theme", QStringLiteral("theme/theme") },
    };

    // The ampersand is replaced last. Done first, "&amp;lt;" would turn into "&lt;" and then into
    // "<", although the text it stands for is "&lt;".
    QString Unescaped(QString text)
    {
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"));
        return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    }

    // The sheets' names, which are lost with the workbook, as the document's properties list
    // them (the first group of its titles, when it counts `count`); empty when they do not.
    QStringList SheetNamesFromProperties(const ExtractionTarget& target, const QStringList& files, int count)
    {
        const QString properties = FileNamed(files, QStringLiteral("docProps/app.xml"));
        if (properties.isEmpty())
            return {};
        const QString text = QString::fromUtf8(target.ReadFile(properties, kMaxPartRead));
        static const QRegularExpression firstCount(QStringLiteral("<(?:\\w+:)?HeadingPairs>.*?<(?:\\w+:)?i4>(\\d+)<"),
            QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression titles(
            QStringLiteral("<(?:\\w+:)?TitlesOfParts>(.*?)</(?:\\w+:)?TitlesOfParts>"),
            QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression title(QStringLiteral("<(?:\\w+:)?lpstr>([^<]*)</"));
        const QRegularExpressionMatch counted = firstCount.match(text);
        const QRegularExpressionMatch listed = titles.match(text);
        // The names are used just when the first count equals the number of sheets to be listed.
        // If the properties count 3 and two sheets are left, nothing tells which name belongs to
        // which, and the caller falls back to numbered names.
        if (!counted.hasMatch() || !listed.hasMatch() || counted.captured(1).toInt() != count)
            return {};
        QStringList names;
        // The titles can go on after the sheets with other groups, such as named ranges, so
        // reading stops at `count`. With a count of 2 and the titles Jan, Feb and Jan!Print_Area,
        // the first two are taken.
        for (auto it = title.globalMatch(listed.captured(1)); it.hasNext() && names.size() < count;)
            names << Unescaped(it.next().captured(1));
        // A sheet's name is 1 to 31 characters, and no two are the same.
        const bool valid = names.size() == count && std::all_of(names.begin(), names.end(), [&names](const QString& n) {
            return !n.isEmpty() && n.size() <= 31 && names.count(n) == 1;
        });
        return valid ? names : QStringList();
    }

    // Writes the parts in the order sheet, relationships, workbook, and stops with -1 at the first
    // failure; what was written before stays, and `emptySheetAdded` stays set. The result counts
    // surviving sheets, so it is 0 when the one sheet listed is the empty one.
    int RebuildWorkbook(ExtractionTarget& target, const QStringList& files, DeepReport& report, bool& emptySheetAdded)
    {
        const QString rels = QStringLiteral("xl/_rels/workbook.xml.rels");
        bool rebuilt = false;
        std::vector<Relationship> relationships
            = RelationshipsOrRebuilt(target, files, QStringLiteral("xl"), rels, kWorkbookParts, rebuilt);
        std::vector<const Relationship*> sheets = OfType(relationships, { "worksheet", "chartsheet" });
        const int surviving = int(sheets.size());
        // A workbook must list at least one sheet. Growing the vector here does no harm to
        // `sheets`, which is still empty and so holds no pointers into it; the pointer to the new
        // entry is taken after the growth.
        if (sheets.empty()) {
            const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
            if (!Write(target, sheet, EmptySheet(), report))
                return -1;
            emptySheetAdded = true;
            relationships.push_back({ FreshId(relationships), "worksheet", sheet });
            // Even kept relationships have to be written now, or the workbook would use an id that
            // its relationships file does not define.
            rebuilt = true;
            sheets.push_back(&relationships.back());
        }
        if (rebuilt && !Write(target, rels, RelationshipsXml(relationships, QStringLiteral("xl")), report))
            return -1;
        QByteArray xml = kDeclaration + "<workbook xmlns=\"" + kSpreadsheetNs + "\" xmlns:r=\"" + kRNs + "\"><sheets>";
        // Named as the properties name them when every sheet they count survived.
        const QStringList names = SheetNamesFromProperties(target, files, int(sheets.size()));
        int n = 0;
        // Names are paired with sheets by position, with `n` as the index before it is raised and
        // as the sheetId after. The first sheet thus takes names[0] or "Sheet1", and sheetId 1.
        for (const Relationship* sheet : sheets) {
            const QByteArray name
                = names.isEmpty() ? "Sheet" + QByteArray::number(n + 1) : names[n].toHtmlEscaped().toUtf8();
            ++n;
            xml += "<sheet name=\"" + name + "\" sheetId=\"" + QByteArray::number(n) + "\" r:id=\"" + sheet->id
                + "\"/>";
        }
        xml += "</sheets></workbook>";
        return Write(target, QStringLiteral("xl/workbook.xml"), xml, report) ? surviving : -1;
    }

    // A workbook that survived while every sheet it lists was lost gets an empty sheet where its
    // first sheet was.
    bool GiveTheWorkbookASheet(
        ExtractionTarget& target, const QStringList& files, const QString& workbook, DeepReport& report)
    {
        const std::optional<std::vector<Relationship>> relationships
            = ReadRelationships(target, files, QStringLiteral("xl"), QStringLiteral("xl/_rels/workbook.xml.rels"));
        // Without readable relationships there is no telling which parts the workbook's sheets
        // refer to, so nothing is written.
        if (!relationships)
            return false;
        const QByteArray text = target.ReadFile(workbook, kMaxPartRead);
        if (!document::CheckXml(text).parses)
            return false;
        const std::optional<std::vector<document::XmlElement>> elements = document::ParseXmlElements(text);
        if (!elements)
            return false;
        const Relationship* first = nullptr;
        for (const document::XmlElement& e : *elements) {
            if (e.local != "sheet" || e.parent < 0 || (*elements)[std::size_t(e.parent)].local != "sheets")
                continue;
            const document::XmlAttribute* id = nullptr;
            // The id is recognised by the end of its namespace, which fits both the transitional
            // and the strict form. The plain sheetId attribute has another local name and is not
            // confused with it.
            for (const document::XmlAttribute& a : e.attributes)
                if (a.local == "id" && a.ns.endsWith("relationships"))
                    id = &a;
            const auto r = !id ? relationships->end()
                               : std::find_if(relationships->begin(), relationships->end(),
                                   [id](const Relationship& rel) { return rel.id == id->value; });
            if (r == relationships->end())
                continue;
            // One surviving sheet is enough to leave the package alone. The whole list is
            // therefore gone through before anything is written, even after a candidate has been
            // found.
            if (!FileNamed(files, r->part).isEmpty())
                return false; // a sheet survived
            if (!first && r->type == "worksheet")
                first = &*r;
        }
        return first && Write(target, first->part, EmptySheet(), report);
    }

    // ---- Presentations ----

    const std::vector<std::pair<const char*, QString>> kPresentationParts = {
        { "slideMaster", QStringLiteral("slideMasters/slideMaster") },
        { "slide", QStringLiteral("slides/slide") },
        { "notesMaster", QStringLiteral("notesMasters/notesMaster") },
        { "handoutMaster", QStringLiteral("handoutMasters/handoutMaster") },
        { "theme", QStringLiteral("theme/theme") },
        { "presProps", QStringLiteral("presProps.xml") },
        { "viewProps", QStringLiteral("viewProps.xml") },
        { "tableStyles", QStringLiteral("tableStyles.xml") },
    };

    // The slide size is lost with the presentation part: the smallest of the usual sizes that
    // holds every shape of the masters, or the extent of those shapes when none does.
    std::pair<qint64, qint64> SlideSize(const ExtractionTarget& target, const std::vector<const Relationship*>& masters)
    {
        // Matches an offset directly followed by its extent, which together give a shape's far
        // edge. The chOff and chExt pair of a group has other names and is not matched.
        static const QRegularExpression offset(QStringLiteral("<(?:\\w+:)?off x=\"(-?\\d+)\" y=\"(-?\\d+)\"\\s*/>\\s*"
                                                              "<(?:\\w+:)?ext cx=\"(\\d+)\" cy=\"(\\d+)\""));
        qint64 width = 0;
        qint64 height = 0;
        for (const Relationship* master : masters) {
            const QString text = QString::fromUtf8(target.ReadFile(master->part, kMaxPartRead));
            for (auto it = offset.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // The far corner is position plus size: a shape at x 500000 that is 8000000 wide
                // needs a slide at least 8500000 wide. Starting from 0 keeps shapes wholly to the
                // left of or above the slide from counting.
                width = std::max(width, m.captured(1).toLongLong() + m.captured(3).toLongLong());
                height = std::max(height, m.captured(2).toLongLong() + m.captured(4).toLongLong());
            }
        }
        const std::pair<qint64, qint64> usual[] = { { 9144000, 5143500 }, { 9144000, 6858000 }, { 10080000, 5670000 },
            { 10080000, 7560000 }, { 12192000, 6858000 } };
        // The first size that holds both measures wins: 9000000 by 6000000 is too high for the
        // first entry and gets 9144000 by 6858000. When no shape was found the width is 0, and the
        // second condition skips ahead to 12192000 by 6858000 instead of the first entry.
        for (const auto& size : usual)
            if (width <= size.first && height <= size.second && (width > 0 || size.first == 12192000))
                return size;
        constexpr qint64 kMaxSide = 51206400; // the largest slide side there is
        return { std::clamp<qint64>(width, 914400, kMaxSide), std::clamp<qint64>(height, 914400, kMaxSide) };
    }

    // Master ids share their range with the layouts' ids in the masters: the new ones come after.
    qint64 FirstFreeMasterId(const ExtractionTarget& target, const std::vector<const Relationship*>& masters)
    {
        static const QRegularExpression layoutId(QStringLiteral("sldLayoutId\\s[^>]*?\\bid=\"(\\d+)\""));
        // Master ids start at 2147483648, so the search begins one below. With no layouts the
        // result is exactly that; with layout ids up to 2147483659 it is 2147483660. The values do
        // not fit a signed 32-bit int, hence qint64.
        qint64 highest = 2147483647;
        for (const Relationship* master : masters) {
            const QString text = QString::fromUtf8(target.ReadFile(master->part, kMaxPartRead));
            for (auto it = layoutId.globalMatch(text); it.hasNext();)
                highest = std::max(highest, it.next().captured(1).toLongLong());
        }
        return highest + 1;
    }

    // Writes the relationships first when they had to be deduced, then the presentation that
    // refers to their ids. The vector is const, so the pointers taken from it stay valid to the
    // end. A result of 0 means the presentation was written without slides, -1 that a write
    // failed.
    int RebuildPresentation(ExtractionTarget& target, const QStringList& files, DeepReport& report)
    {
        const QString rels = QStringLiteral("ppt/_rels/presentation.xml.rels");
        bool rebuilt = false;
        const std::vector<Relationship> relationships
            = RelationshipsOrRebuilt(target, files, QStringLiteral("ppt"), rels, kPresentationParts, rebuilt);
        if (rebuilt && !Write(target, rels, RelationshipsXml(relationships, QStringLiteral("ppt")), report))
            return -1;
        const std::vector<const Relationship*> masters = OfType(relationships, { "slideMaster" });
        const std::vector<const Relationship*> slides = OfType(relationships, { "slide" });
        QByteArray xml = kDeclaration
            + "<p:presentation xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" " + "xmlns:r=\"" + kRNs
            + "\" xmlns:p=\"" + kPresentationNs + "\">";
        // Writes one id list, or nothing for no items. The name serves for both levels: "sldId"
        // gives a `p:sldIdLst` element with `p:sldId` entries. A `firstId` of 0 leaves out the
        // numeric id, which the notes and handout lists do not have.
        const auto list = [&xml](const char* name, const std::vector<const Relationship*>& items, qint64 firstId) {
            if (items.empty())
                return;
            xml += QByteArray("<p:") + name + "Lst>";
            qint64 id = firstId;
            for (const Relationship* item : items) {
                xml += QByteArray("<p:") + name;
                if (firstId > 0)
                    xml += " id=\"" + QByteArray::number(id++) + "\"";
                xml += " r:id=\"" + item->id + "\"/>";
            }
            xml += QByteArray("</p:") + name + "Lst>";
        };
        // The schema fixes the order of these elements: slide masters, notes master, handout
        // master, slides, slide size, notes size. The calls below follow it and must not be
        // rearranged.
        list("sldMasterId", masters, FirstFreeMasterId(target, masters));
        const std::vector<const Relationship*> notes = OfType(relationships, { "notesMaster" });
        // At most one notes master may be listed, so the one with the lowest number is taken. With
        // none, the range is empty and the list is left out; the handout master is handled the
        // same way.
        list("notesMasterId", { notes.begin(), notes.begin() + std::min<std::size_t>(notes.size(), 1) }, 0);
        const std::vector<const Relationship*> handouts = OfType(relationships, { "handoutMaster" });
        list("handoutMasterId", { handouts.begin(), handouts.begin() + std::min<std::size_t>(handouts.size(), 1) }, 0);
        // 256 is the lowest slide id the format allows. Slides get 256, 257 and on in the order of
        // their part numbers, which becomes the order in which they are shown.
        list("sldId", slides, 256);
        const auto [width, height] = SlideSize(target, masters);
        xml += "<p:sldSz cx=\"" + QByteArray::number(width) + "\" cy=\"" + QByteArray::number(height)
            + "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>";
        return Write(target, QStringLiteral("ppt/presentation.xml"), xml, report) ? int(slides.size()) : -1;
    }
}

// The list is a snapshot from before any writing, so parts added by one branch are not seen by the
// next. The spreadsheet and presentation branches are independent, and both run when both folders
// are there.
OfficeOpenXmlStandIns WriteOfficeOpenXmlStandIns(ExtractionTarget& target, DeepReport& report)
{
    OfficeOpenXmlStandIns standIns;
    const QStringList files = target.Files();
    // A package with its word processing text has its main part, so an "xl" or "ppt" folder beside
    // it is no reason to add another.
    if (!FileNamed(files, QStringLiteral("word/document.xml")).isEmpty())
        return standIns;
    if (HoldsFolder(files, QStringLiteral("xl"))) {
        const QString workbook = FileNamed(files, QStringLiteral("xl/workbook.xml"));
        // A lost workbook is rebuilt around the sheets that are left, while one that survived is
        // kept as it is and at most gains an empty sheet.
        if (workbook.isEmpty())
            standIns.workbookSheets = RebuildWorkbook(target, files, report, standIns.emptySheetAdded);
        else
            standIns.emptySheetAdded = GiveTheWorkbookASheet(target, files, workbook, report);
    }
    if (HoldsFolder(files, QStringLiteral("ppt")) && FileNamed(files, QStringLiteral("ppt/presentation.xml")).isEmpty())
        standIns.presentationSlides = RebuildPresentation(target, files, report);
    return standIns;
}

} // namespace recovery

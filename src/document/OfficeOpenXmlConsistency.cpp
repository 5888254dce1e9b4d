#include "document/OfficeOpenXmlConsistency.h"

#include "document/OfficeOpenXmlParts.h"
#include "document/RemovedRelationshipReferences.h"
#include "document/XmlCheck.h"
#include "document/XmlElements.h"
#include "workfolder/ExtractionTarget.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace recovery {

namespace {
    constexpr qint64 kMaxPartRead = 64ll * 1024 * 1024; // larger parts are left as they are

    const QByteArray kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
    const QByteArray kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
    // The r: prefix of the main parts, in transitional and strict packages.
    const QByteArray kRelIdNs[] = {
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
        "http://purl.oclc.org/ooxml/officeDocument/relationships",
    };
    const QByteArray kPresentationNs[] = {
        "http://schemas.openxmlformats.org/presentationml/2006/main",
        "http://purl.oclc.org/ooxml/presentationml/main",
    };
    const QByteArray kSpreadsheetNs[] = {
        "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
        "http://purl.oclc.org/ooxml/spreadsheetml/main",
    };
    // The sections of a presentation name their slides by slide id.
    const QByteArray kPowerPoint2010Ns = "http://schemas.microsoft.com/office/powerpoint/2010/main";

    template <std::size_t N> bool OneOf(const QByteArray& value, const QByteArray (&set)[N])
    {
        return std::find(std::begin(set), std::end(set), value) != std::end(set);
    }

    using Attribute = document::XmlAttribute;
    using Element = document::XmlElement;
    using Edit = document::XmlEdit;

    const Attribute* RelationshipIdOf(const Element& e)
    {
        for (const QByteArray& ns : kRelIdNs)
            if (const Attribute* a = e.Find(ns, "id"))
                return a;
        return nullptr;
    }

    QByteArray Escaped(const QString& value)
    {
        return value.toHtmlEscaped().toUtf8();
    }

    // ---- Part names ----

    // Part names compare as their percent-decoded text without regard to case, as the office
    // applications compare them.
    QString Key(const QString& name)
    {
        QString key = QUrl::fromPercentEncoding(name.toUtf8()).toLower();
        while (key.startsWith(QLatin1Char('/')))
            key.remove(0, 1);
        return key;
    }

    struct Package {
        ExtractionTarget& target;
        QStringList files; // sorted
        QHash<QString, QString> byKey; // Key(file) -> file
        QSet<QString> folders; // the keys of every folder that holds a file
        OfficeOpenXmlFixes fixes;

        bool Holds(const QString& key) const { return byKey.contains(key) || folders.contains(key); }

        std::optional<QByteArray> Read(const QString& name) const
        {
            const qint64 size = target.FileSize(name);
            if (size < 0 || size > kMaxPartRead)
                return std::nullopt;
            return target.ReadFile(name, kMaxPartRead);
        }

        // Written back only when it still parses: an edit never turns a good part into a bad one.
        bool Write(const QString& name, const QByteArray& bytes)
        {
            if (!document::CheckXml(bytes).parses)
                return false;
            int error = 0;
            std::unique_ptr<EntryOutput> out = target.Create(name, &error);
            if (out && out->Write(bytes.constData(), std::size_t(bytes.size())) && out->Commit())
                return true;
            if (out)
                error = out->ErrorCode();
            if (fixes.writeError == 0)
                fixes.writeError = error != 0 ? error : EIO;
            return false;
        }
    };

    // The part a relationship of the part in `sourceFolder` points at, or nothing when its target
    // is no part of the package (an address with a scheme, a fragment of the source itself).
    std::optional<QString> ResolvedTarget(const QString& sourceFolder, QString target)
    {
        const qsizetype cut = target.indexOf(QRegularExpression(QStringLiteral("[#?]")));
        if (cut >= 0)
            target.truncate(cut);
        if (target.isEmpty() || target.startsWith(QLatin1String("//"))
            || target.contains(QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"))))
            return std::nullopt;
        // Some writers separate folders with backslashes, and the office applications read them so.
        const QString path = Key(target).replace(QLatin1Char('\\'), QLatin1Char('/'));
        QStringList segments;
        if (!target.startsWith(QLatin1Char('/')) && !target.startsWith(QLatin1Char('\\')))
            segments = Key(sourceFolder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (segment == QLatin1String("."))
                continue;
            if (segment == QLatin1String("..")) {
                if (!segments.isEmpty()) // above the root is the root
                    segments.removeLast();
                continue;
            }
            segments.append(segment);
        }
        if (segments.isEmpty())
            return std::nullopt; // the package itself
        return segments.join(QLatin1Char('/'));
    }

    // The folder of the part a relationships part describes ("" for the package itself), or
    // nothing for a .rels file that is not in a _rels folder.
    std::optional<QString> SourceFolder(const QString& rels)
    {
        const QString folder = rels.section(QLatin1Char('/'), 0, -2);
        if (folder.section(QLatin1Char('/'), -1).compare(QLatin1String("_rels"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        return folder.section(QLatin1Char('/'), 0, -2);
    }

    // ---- 1. Relationships ----

    struct Relationships {
        bool read = false; // it parsed: its ids tell which references are live
        QSet<QString> liveIds; // relationships whose target is there (or outside the package)
        QSet<QByteArray> removedIds; // relationships taken out, their targets gone
        QString mainPart; // the root's officeDocument target, when it is there
    };

    Relationships KeepRelationshipsToParts(Package& package, const QString& rels)
    {
        Relationships result;
        const std::optional<QString> folder = SourceFolder(rels);
        const std::optional<QByteArray> text = folder ? package.Read(rels) : std::nullopt;
        if (!text || !document::CheckXml(*text).parses)
            return result;
        const std::optional<std::vector<Element>> elements = document::ParseXmlElements(*text);
        if (!elements || !elements->front().Is(kRelationshipsNs, "Relationships"))
            return result;
        result.read = true;
        std::vector<Edit> edits;
        QSet<QByteArray> removedIds;
        for (const Element& e : *elements) {
            if (e.parent != 0 || !e.Is(kRelationshipsNs, "Relationship"))
                continue;
            const Attribute* id = e.Find({}, "Id");
            const Attribute* target = e.Find({}, "Target");
            const Attribute* mode = e.Find({}, "TargetMode");
            const Attribute* type = e.Find({}, "Type");
            const std::optional<QString> part = target && !(mode && mode->value == "External")
                ? ResolvedTarget(*folder, QString::fromUtf8(target->value))
                : std::nullopt;
            if (part && !package.Holds(*part)) {
                edits.push_back(document::RemovalOf(*text, e));
                if (id)
                    removedIds.insert(id->value);
                continue;
            }
            if (id)
                result.liveIds.insert(QString::fromUtf8(id->value));
            if (part && folder->isEmpty() && type && type->value.endsWith("/officeDocument"))
                result.mainPart = package.byKey.value(*part);
        }
        if (!edits.empty() && package.Write(rels, document::AppliedEdits(*text, edits))) {
            package.fixes.relationshipsRemoved += int(edits.size());
            result.removedIds = std::move(removedIds);
        }
        return result;
    }

    // ---- 2. The main part's lists ----

    QString RelationshipsOf(const QString& part)
    {
        const QString folder = part.section(QLatin1Char('/'), 0, -2);
        return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QLatin1String("_rels/")
            + part.section(QLatin1Char('/'), -1) + QLatin1String(".rels");
    }

    bool IsDead(const Element& e, const QSet<QString>& liveIds)
    {
        const Attribute* id = RelationshipIdOf(e);
        return id && !liveIds.contains(QString::fromUtf8(id->value));
    }

    const Element* Parent(const std::vector<Element>& elements, const Element& e)
    {
        return e.parent < 0 ? nullptr : &elements[std::size_t(e.parent)];
    }

    // Slides and masters whose part is gone, and the section entries and custom shows that name them.
    std::vector<Edit> PresentationEdits(
        const QByteArray& text, const std::vector<Element>& elements, const QSet<QString>& liveIds)
    {
        std::vector<Edit> edits;
        QSet<QByteArray> lostSlideIds;
        const std::pair<const char*, const char*> lists[] = {
            { "sldIdLst", "sldId" }, { "sldMasterIdLst", "sldMasterId" }, { "notesMasterIdLst", "notesMasterId" },
            { "handoutMasterIdLst", "handoutMasterId" }, { "sldLst", "sld" }, // a custom show's slides
        };
        for (const Element& e : elements) {
            const Element* parent = Parent(elements, e);
            if (!parent || !OneOf(e.ns, kPresentationNs) || parent->ns != e.ns || !IsDead(e, liveIds))
                continue;
            for (const auto& [list, item] : lists) {
                if (e.local == item && parent->local == list) {
                    edits.push_back(document::RemovalOf(text, e));
                    if (const Attribute* id = e.Find({}, "id"); id && e.local == "sldId")
                        lostSlideIds.insert(id->value);
                }
            }
        }
        for (const Element& e : elements) {
            if (!e.Is(kPowerPoint2010Ns, "sldId"))
                continue;
            if (const Attribute* id = e.Find({}, "id"); id && lostSlideIds.contains(id->value))
                edits.push_back(document::RemovalOf(text, e));
        }
        return edits;
    }

    // Sheets whose part is gone; the names defined for one sheet (by its position) and the views'
    // sheet positions follow them.
    std::vector<Edit> WorkbookEdits(
        const QByteArray& text, const std::vector<Element>& elements, const QSet<QString>& liveIds, bool& noSheetLeft)
    {
        std::vector<const Element*> sheets;
        for (const Element& e : elements) {
            const Element* parent = Parent(elements, e);
            if (parent && OneOf(e.ns, kSpreadsheetNs) && e.local == "sheet" && parent->Is(e.ns, "sheets"))
                sheets.push_back(&e);
        }
        std::vector<int> lost; // positions, ascending
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (IsDead(*sheets[i], liveIds))
                lost.push_back(int(i));
        std::vector<Edit> edits;
        if (lost.empty())
            return edits;
        if (lost.size() == sheets.size()) {
            noSheetLeft = true; // a workbook needs a sheet: that is for whoever makes one
            return edits;
        }
        for (const int i : lost)
            edits.push_back(document::RemovalOf(text, *sheets[std::size_t(i)]));
        const int remaining = int(sheets.size() - lost.size());
        // A position after the lost sheets moves down by as many as were lost before it; one that
        // named a lost sheet names the next that is left.
        const auto moved = [&](int position) {
            const auto before = std::lower_bound(lost.begin(), lost.end(), position) - lost.begin();
            return std::clamp(position - int(before), 0, remaining - 1);
        };
        const auto renumber = [&](const Attribute& a, int position) {
            const QByteArray value = QByteArray::number(moved(position));
            if (value != a.value)
                edits.push_back({ a.valueBegin, a.valueEnd, value });
        };
        for (const Element& e : elements) {
            const Element* parent = Parent(elements, e);
            if (!parent || !OneOf(e.ns, kSpreadsheetNs) || parent->ns != e.ns)
                continue;
            bool ok = false;
            if (e.local == "definedName" && parent->local == "definedNames") {
                const Attribute* sheet = e.Find({}, "localSheetId");
                const int position = sheet ? sheet->value.toInt(&ok) : 0;
                if (!ok)
                    continue;
                if (std::binary_search(lost.begin(), lost.end(), position))
                    edits.push_back(document::RemovalOf(text, e));
                else
                    renumber(*sheet, position);
            } else if (e.local == "workbookView" && parent->local == "bookViews") {
                for (const char* name : { "activeTab", "firstSheet" }) {
                    const Attribute* a = e.Find({}, name);
                    const int position = a ? a->value.toInt(&ok) : 0;
                    if (ok)
                        renumber(*a, position);
                }
            }
        }
        return edits;
    }

    void DropReferencesToLostParts(Package& package, const QString& mainPart, const Relationships& relationships)
    {
        // Without the main part's relationships nothing tells which references are live.
        if (!relationships.read)
            return;
        const std::optional<QByteArray> text = package.Read(mainPart);
        if (!text || !document::CheckXml(*text).parses)
            return;
        const std::optional<std::vector<Element>> elements = document::ParseXmlElements(*text);
        if (!elements)
            return;
        const Element& root = elements->front();
        std::vector<Edit> edits;
        if (OneOf(root.ns, kPresentationNs) && root.local == "presentation")
            edits = PresentationEdits(*text, *elements, relationships.liveIds);
        else if (OneOf(root.ns, kSpreadsheetNs) && root.local == "workbook")
            edits = WorkbookEdits(*text, *elements, relationships.liveIds, package.fixes.noSheetLeft);
        const auto removed = std::count_if(edits.begin(), edits.end(), [](const Edit& e) { return e.text.isEmpty(); });
        if (removed > 0 && package.Write(mainPart, document::AppliedEdits(*text, edits)))
            package.fixes.referencesRemoved += int(removed);
    }

    // The part a relationships part describes, or empty for the package's own.
    QString DescribedPart(const QString& rels)
    {
        const std::optional<QString> folder = SourceFolder(rels);
        if (!folder)
            return {};
        const QString name = rels.section(QLatin1Char('/'), -1);
        return (folder->isEmpty() ? QString() : *folder + QLatin1Char('/')) + name.chopped(int(qstrlen(".rels")));
    }

    // A picture, a header or a chart whose part was lost: what referred to it goes too.
    void DropReferencesToRemovedRelationships(Package& package, const QString& rels, const QSet<QByteArray>& removedIds)
    {
        const QString part = package.byKey.value(Key(DescribedPart(rels)));
        if (part.isEmpty() || removedIds.isEmpty())
            return;
        const std::optional<QByteArray> text = package.Read(part);
        if (!text || !document::CheckXml(*text).parses)
            return;
        const document::WithoutRemovedReferences dropped = document::DropRemovedReferences(*text, removedIds);
        if (dropped.removed > 0 && package.Write(part, dropped.text))
            package.fixes.linksRemoved += dropped.removed;
    }

    // ---- 3. Content types ----

    void GiveEveryPartAType(Package& package, const QString& mainPart, const QString& fileName)
    {
        const QString name = package.byKey.value(QStringLiteral("[content_types].xml"));
        const std::optional<QByteArray> text = name.isEmpty() ? std::nullopt : package.Read(name);
        if (!text || !document::CheckXml(*text).parses)
            return; // rebuilt whole elsewhere
        const std::optional<std::vector<Element>> elements = document::ParseXmlElements(*text);
        if (!elements || !elements->front().Is(kContentTypesNs, "Types"))
            return;
        const Element& root = elements->front();
        std::vector<Edit> edits;
        QHash<QString, QByteArray> defaults; // extension (lower case) -> type
        QSet<QString> overridden;
        int removed = 0;
        for (const Element& e : *elements) {
            if (e.parent != 0)
                continue;
            if (const Attribute* extension = e.Find({}, "Extension"); extension && e.Is(kContentTypesNs, "Default")) {
                const Attribute* type = e.Find({}, "ContentType");
                defaults.insert(QString::fromUtf8(extension->value).toLower(), type ? type->value : QByteArray());
            } else if (const Attribute* part = e.Find({}, "PartName"); part && e.Is(kContentTypesNs, "Override")) {
                const QString key = Key(QString::fromUtf8(part->value));
                if (package.byKey.contains(key)) {
                    overridden.insert(key);
                } else {
                    edits.push_back(document::RemovalOf(*text, e));
                    ++removed;
                }
            }
        }
        const bool macros = std::any_of(package.files.begin(), package.files.end(),
            [](const QString& f) { return f.endsWith(QLatin1String("/vbaProject.bin"), Qt::CaseInsensitive); });
        const QByteArray prefix = root.prefix.isEmpty() ? QByteArray() : root.prefix + ':';
        QByteArray added;
        int addedCount = 0;
        for (const QString& file : package.files) {
            const QString key = Key(file);
            if (file == name || overridden.contains(key))
                continue;
            const QString base = key.section(QLatin1Char('/'), -1);
            const QString extension = base.contains(QLatin1Char('.')) ? base.section(QLatin1Char('.'), -1) : QString();
            QByteArray type = file == mainPart ? OfficeOpenXmlParts::MainPartType(mainPart, fileName, macros)
                                               : OfficeOpenXmlParts::KnownPartType(file);
            const auto byDefault = defaults.constFind(extension);
            // A kept Default of another extension than xml is the writer's choice for its parts:
            // trusted. Every XML part with a type of its own needs its Override.
            if (byDefault != defaults.cend()
                && (type.isEmpty() || extension != QLatin1String("xml") || *byDefault == type))
                continue;
            if (type.isEmpty() && !extension.isEmpty()) {
                const QByteArray byExtension = OfficeOpenXmlParts::DefaultType(extension);
                added += "<" + prefix + "Default Extension=\"" + Escaped(extension) + "\" ContentType=\"" + byExtension
                    + "\"/>";
                defaults.insert(extension, byExtension);
                ++addedCount;
                continue;
            }
            if (type.isEmpty())
                type = "application/octet-stream";
            added += "<" + prefix + "Override PartName=\"/" + Escaped(file) + "\" ContentType=\"" + type + "\"/>";
            ++addedCount;
        }
        if (addedCount > 0) {
            if (root.empty) // <Types .../>: opened, given its entries and closed
                edits.push_back({ root.startEnd - 2, root.startEnd, ">" + added + "</" + root.qname + ">" });
            else
                edits.push_back(
                    { text->lastIndexOf("</", root.end - 1), text->lastIndexOf("</", root.end - 1), added });
        }
        if (!edits.empty() && package.Write(name, document::AppliedEdits(*text, edits))) {
            package.fixes.contentTypesAdded += addedCount;
            package.fixes.overridesRemoved += removed;
        }
    }
}

OfficeOpenXmlFixes MakeOfficeOpenXmlConsistent(ExtractionTarget& target, const QString& fileName)
{
    Package package { target, target.Files(), {}, {}, {} };
    package.files.sort();
    for (const QString& file : package.files) {
        const QString key = Key(file);
        package.byKey.insert(key, file);
        for (qsizetype slash = key.indexOf(QLatin1Char('/')); slash >= 0;
             slash = key.indexOf(QLatin1Char('/'), slash + 1))
            package.folders.insert(key.left(slash));
    }

    std::map<QString, Relationships> relationships; // by the key of the .rels part
    for (const QString& file : package.files)
        if (file.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive))
            relationships[Key(file)] = KeepRelationshipsToParts(package, file);

    const auto root = relationships.find(QStringLiteral("_rels/.rels"));
    // The main part is the one the root relationships name; without them, the one where it
    // usually stands.
    const bool rootRead = root != relationships.end() && root->second.read;
    const QString mainPart = rootRead ? root->second.mainPart : OfficeOpenXmlParts::MainPart(package.files);
    if (!mainPart.isEmpty()) {
        const auto own = relationships.find(Key(RelationshipsOf(mainPart)));
        if (own != relationships.end())
            DropReferencesToLostParts(package, mainPart, own->second);
    }

    for (const QString& file : package.files)
        if (file.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive))
            DropReferencesToRemovedRelationships(package, file, relationships[Key(file)].removedIds);

    GiveEveryPartAType(package, mainPart, fileName);
    return package.fixes;
}

} // namespace recovery

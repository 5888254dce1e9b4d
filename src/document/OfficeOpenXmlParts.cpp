/*
 * Works out content types from part names alone and writes the two package-level parts, the
 * content types list and the root relationships, from a list of file names. A type comes from one
 * of three lookups: the main part by its place and the damaged file's extension, known parts by
 * folder and name, and the rest by extension. An empty result from the first two means the part
 * has no type of its own, which callers must test for before they fall back on an extension. The
 * list and the relationships take their main part from the same function, so they agree on it. No
 * part's content is read and no state is kept.
 */
#include "document/OfficeOpenXmlParts.h"

#include <QFileInfo>

#include <algorithm>

#include <utility>

namespace recovery {

namespace {
    // Ends in a dot, so tails such as "theme+xml" are appended directly.
    const QByteArray kOfficeDocument = "application/vnd.openxmlformats-officedocument.";

    // The extensions a rebuilt list of content types gives defaults for: what every package writes.
    const char* const kRebuiltDefaults[]
        = { "rels", "xml", "png", "jpeg", "jpg", "gif", "bmp", "tif", "tiff", "emf", "wmf", "svg", "bin", "vml" };

    // The main part's content type: its family by where it stands, its variant by the file's
    // extension, or, without one, by whether it holds macros.
    QByteArray MainTypeOf(const QString& mainPart, const QString& fileName, bool macros)
    {
        // Only the text after the last dot counts, in lower case: "report.v2.DOCM" gives "docm",
        // and an empty name gives an empty suffix.
        const QString suffix = QFileInfo(fileName).suffix().toLower();
        const QString part = mainPart.toLower();
        const QString name = part.section(QLatin1Char('/'), -1);
        const auto is = [&](const char* extension) { return suffix == QLatin1String(extension); };
        const bool macroName = suffix.endsWith(QLatin1Char('m'));
        // An extension overrides the caller's flag in both directions: "a.docm" gives true
        // whatever was passed and "a.docx" gives false. The flag survives only for a name without
        // an extension.
        macros = suffix.isEmpty() ? macros : macroName;
        // The name test catches a main part outside its usual folder, since root relationships may
        // point anywhere: "document2.xml" at the package root still counts as Word.
        if (part.startsWith(QLatin1String("word/")) || name.startsWith(QLatin1String("document"))) {
            if (is("dotm"))
                return "application/vnd.ms-word.template.macroEnabledTemplate.main+xml";
            if (is("dotx"))
                return kOfficeDocument + "wordprocessingml.template.main+xml";
            // Templates have returned by now, so every other extension, or none, ends up as an
            // ordinary document, with or without macros.
            return macros ? "application/vnd.ms-word.document.macroEnabled.main+xml"
                          : kOfficeDocument + "wordprocessingml.document.main+xml";
        }
        if (part.startsWith(QLatin1String("xl/")) || name.startsWith(QLatin1String("workbook"))) {
            if (is("xltm"))
                return "application/vnd.ms-excel.template.macroEnabled.main+xml";
            if (is("xltx"))
                return kOfficeDocument + "spreadsheetml.template.main+xml";
            return macros ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                          : kOfficeDocument + "spreadsheetml.sheet.main+xml";
        }
        if (part.startsWith(QLatin1String("ppt/")) || name.startsWith(QLatin1String("presentation"))) {
            if (is("potm"))
                return "application/vnd.ms-powerpoint.template.macroEnabled.main+xml";
            if (is("potx"))
                return kOfficeDocument + "presentationml.template.main+xml";
            // Slideshows are a third variant that only presentations have. They must be tested
            // before the fallback below, which would turn "ppsm" into a macro-enabled
            // presentation.
            if (is("ppsm"))
                return "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml";
            if (is("ppsx"))
                return kOfficeDocument + "presentationml.slideshow.main+xml";
            return macros ? "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml"
                          : kOfficeDocument + "presentationml.presentation.main+xml";
        }
        // Neither folder nor name tells the family. The caller gets an empty type and has to
        // settle for one by extension.
        return {};
    }

    // A name that is `stem` followed by a number, or by nothing.
    bool Numbered(const QString& name, const char* stem)
    {
        // The comparison is case-sensitive, so both the stem and the name have to be in lower
        // case; PartTypeOf lowers the path first.
        const QLatin1String prefix(stem);
        if (!name.startsWith(prefix))
            return false;
        // Everything after the stem must be digits, and an empty rest passes as well: with the
        // stem "chart", both "chart" and "chart12" match, while "chartex1" does not.
        return std::all_of(name.begin() + prefix.size(), name.end(), [](QChar c) { return c.isDigit(); });
    }

    // The content type of a known part other than the main one, by its name; empty for any other.
    QByteArray PartTypeOf(const QString& path)
    {
        // Part names are equal without regard to case, so all tests below work on the lowered
        // path, and the folders and stems they compare with must be lower case too.
        const QString key = path.toLower();
        const QString folder = key.section(QLatin1Char('/'), 0, -2);
        // The last folder alone, for parts that may sit under word, xl or ppt alike:
        // "xl/charts/chart1.xml" has the folder "xl/charts" and the tail "charts".
        const QString tail = folder.section(QLatin1Char('/'), -1);
        const QString file = key.section(QLatin1Char('/'), -1);
        const QString extension = file.contains(QLatin1Char('.')) ? file.section(QLatin1Char('.'), -1) : QString();
        // Cuts the extension and its dot: "sheet1.xml" has 10 characters, less 3 and 1 leaves
        // "sheet1". Without an extension nothing is cut.
        const QString name = file.left(file.size() - extension.size() - (extension.isEmpty() ? 0 : 1));
        const auto in = [&](const char* f) { return folder == QLatin1String(f); };
        // The default type for "bin" is that of an OLE object, so macro projects and printer
        // settings need to be told apart here or they would be declared as embedded objects.
        if (extension == QLatin1String("bin")) {
            if (name == QLatin1String("vbaproject"))
                return "application/vnd.ms-office.vbaProject";
            // This type carries its family: "xl/printerSettings/printerSettings1.bin" becomes
            // "spreadsheetml.printerSettings". The first letters w, x and p are enough to tell the
            // three apart.
            if (tail == QLatin1String("printersettings"))
                for (const char* family : { "word", "xl", "ppt" })
                    if (folder.startsWith(QLatin1String(family)))
                        return kOfficeDocument
                            + (family[0] == 'w'        ? "wordprocessingml"
                                    : family[0] == 'x' ? "spreadsheetml"
                                                       : "presentationml")
                            + ".printerSettings";
            if (tail == QLatin1String("embeddings") && Numbered(name, "oleobject"))
                return kOfficeDocument + "oleObject";
            return {};
        }
        // Pictures, .rels parts and the like rest on the type of their extension. From here on the
        // name stands for an XML part.
        if (extension != QLatin1String("xml"))
            return {};
        if (key == QLatin1String("docprops/core.xml"))
            return "application/vnd.openxmlformats-package.core-properties+xml";
        if (key == QLatin1String("docprops/app.xml"))
            return kOfficeDocument + "extended-properties+xml";
        if (key == QLatin1String("docprops/custom.xml"))
            return kOfficeDocument + "custom-properties+xml";
        // Only the properties parts have a type of their own; "customXml/item1.xml" does not match
        // the stem and stays plain XML.
        if (tail == QLatin1String("customxml") && Numbered(name, "itemprops"))
            return kOfficeDocument + "customXmlProperties+xml";
        if (tail == QLatin1String("theme") && Numbered(name, "theme"))
            return kOfficeDocument + "theme+xml";
        if (tail == QLatin1String("charts")) {
            if (Numbered(name, "chart"))
                return kOfficeDocument + "drawingml.chart+xml";
            if (Numbered(name, "style"))
                return "application/vnd.ms-office.chartstyle+xml";
            if (Numbered(name, "colors"))
                return "application/vnd.ms-office.chartcolorstyle+xml";
        }
        if (tail == QLatin1String("diagrams")) {
            // The stem is how the file is named, the second value how the type spells it:
            // "data1.xml" becomes "drawingml.diagramData+xml". The drawing is tested separately
            // because its type has another prefix.
            const std::pair<const char*, const char*> diagrams[] = { { "data", "diagramData" },
                { "layout", "diagramLayout" }, { "quickstyle", "diagramStyle" }, { "colors", "diagramColors" } };
            for (const auto& [stem, type] : diagrams)
                if (Numbered(name, stem))
                    return kOfficeDocument + "drawingml." + type + "+xml";
            if (Numbered(name, "drawing"))
                return "application/vnd.ms-office.drawingml.diagramDrawing+xml";
        }
        // Word: the parts of the document and of its glossary.
        if (in("word") || in("word/glossary")) {
            // Only the glossary's document is known here. "word/document.xml" comes back empty,
            // because its type depends on the damaged file's extension and is found by MainTypeOf.
            if (in("word/glossary") && name == QLatin1String("document"))
                return kOfficeDocument + "wordprocessingml.document.glossary+xml";
            // Each entry serves twice: lowered to compare with the name, and as spelled to form
            // the type. "fontTable" matches "fonttable" and gives
            // "wordprocessingml.fontTable+xml", so the capitals matter.
            for (const char* part : { "styles", "settings", "fontTable", "webSettings", "numbering", "footnotes",
                     "endnotes", "comments", "commentsExtended", "commentsIds", "people" })
                if (name == QString::fromLatin1(part).toLower())
                    return kOfficeDocument + "wordprocessingml." + part + "+xml";
            if (Numbered(name, "header"))
                return kOfficeDocument + "wordprocessingml.header+xml";
            if (Numbered(name, "footer"))
                return kOfficeDocument + "wordprocessingml.footer+xml";
        }
        // Spreadsheets.
        if (in("xl")) {
            for (const char* part : { "styles", "sharedStrings", "calcChain", "connections" })
                if (name == QString::fromLatin1(part).toLower())
                    return kOfficeDocument + "spreadsheetml." + part + "+xml";
            if (Numbered(name, "comments"))
                return kOfficeDocument + "spreadsheetml.comments+xml";
        }
        // Row i here belongs to entry i of `types` below; add or move rows in both. A folder may
        // appear twice when it holds two kinds of part, as the pivot cache does, and the stem then
        // decides.
        const std::pair<const char*, const char*> numbered[] = {
            { "xl/worksheets", "sheet" },
            { "xl/chartsheets", "sheet" },
            { "xl/tables", "table" },
            { "xl/pivottables", "pivottable" },
            { "xl/pivotcache", "pivotcachedefinition" },
            { "xl/pivotcache", "pivotcacherecords" },
            { "xl/externallinks", "externallink" },
            { "xl/querytables", "querytable" },
            { "xl/drawings", "drawing" },
            { "ppt/slides", "slide" },
            { "ppt/slidelayouts", "slidelayout" },
            { "ppt/slidemasters", "slidemaster" },
            { "ppt/notesslides", "notesslide" },
            { "ppt/notesmasters", "notesmaster" },
            { "ppt/handoutmasters", "handoutmaster" },
            { "ppt/comments", "comment" },
            { "ppt/tags", "tag" },
        };
        const char* types[] = { "spreadsheetml.worksheet+xml", "spreadsheetml.chartsheet+xml",
            "spreadsheetml.table+xml", "spreadsheetml.pivotTable+xml", "spreadsheetml.pivotCacheDefinition+xml",
            "spreadsheetml.pivotCacheRecords+xml", "spreadsheetml.externalLink+xml", "spreadsheetml.queryTable+xml",
            "drawing+xml", "presentationml.slide+xml", "presentationml.slideLayout+xml",
            "presentationml.slideMaster+xml", "presentationml.notesSlide+xml", "presentationml.notesMaster+xml",
            "presentationml.handoutMaster+xml", "presentationml.comments+xml", "presentationml.tags+xml" };
        // Catches a row added to only one of the tables, but not two rows in a different order.
        static_assert(std::size(numbered) == std::size(types));
        // "ppt/slides/slide12.xml" has the folder "ppt/slides" and the name "slide12", which match
        // at i = 9 and give "presentationml.slide+xml".
        for (std::size_t i = 0; i < std::size(numbered); ++i)
            if (in(numbered[i].first) && Numbered(name, numbered[i].second))
                return kOfficeDocument + types[i];
        if (in("ppt")) {
            for (const char* part : { "presProps", "viewProps", "tableStyles", "commentAuthors" })
                if (name == QString::fromLatin1(part).toLower())
                    return kOfficeDocument + "presentationml." + part + "+xml";
        }
        // An unrecognised XML part is left to the default for its extension.
        return {};
    }

    // Content types by extension, for the parts that have no type of their own.
    QByteArray DefaultTypeOf(const QString& extension)
    {
        const std::pair<const char*, const char*> defaults[] = {
            { "rels", "application/vnd.openxmlformats-package.relationships+xml" },
            { "xml", "application/xml" },
            { "png", "image/png" },
            { "jpeg", "image/jpeg" },
            { "jpg", "image/jpeg" },
            { "jpe", "image/jpeg" },
            { "gif", "image/gif" },
            { "bmp", "image/bmp" },
            { "tif", "image/tiff" },
            { "tiff", "image/tiff" },
            { "emf", "image/x-emf" },
            { "wmf", "image/x-wmf" },
            { "svg", "image/svg+xml" },
            { "wdp", "image/vnd.ms-photo" },
            { "bin", "application/vnd.openxmlformats-officedocument.oleObject" },
            { "vml", "application/vnd.openxmlformats-officedocument.vmlDrawing" },
            { "odttf", "application/vnd.openxmlformats-officedocument.obfuscatedFont" },
            { "fntdata", "application/x-fontdata" },
            { "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
            { "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
            { "pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation" },
            { "mp4", "video/mp4" },
            { "mp3", "audio/mpeg" },
            { "wav", "audio/wav" },
            { "txt", "text/plain" },
        };
        // An exact comparison: the extension must come in lower case and without its dot.
        for (const auto& [name, type] : defaults)
            if (extension == QLatin1String(name))
                return type;
        // The result is never empty, so a caller can write a Default for whatever extension it
        // meets.
        return "application/octet-stream";
    }

    QByteArray Escaped(const QString& text)
    {
        // Covers &, <, > and the double quote, which is enough because the attributes written here
        // are in double quotes: "a&b.xml" becomes "a&amp;b.xml".
        return text.toHtmlEscaped().toUtf8();
    }
}

QByteArray OfficeOpenXmlParts::MainPartType(const QString& mainPart, const QString& fileName, bool macros)
{
    return MainTypeOf(mainPart, fileName, macros);
}

// Empty for the main parts too, so callers must pick out the main part first and ask MainPartType
// for it.
QByteArray OfficeOpenXmlParts::KnownPartType(const QString& path)
{
    return PartTypeOf(path);
}

QByteArray OfficeOpenXmlParts::DefaultType(const QString& extension)
{
    return DefaultTypeOf(extension);
}

QByteArray OfficeOpenXmlParts::EmptyWordText()
{
    // A body with one empty paragraph. The w prefix has to be declared on the root, or the part
    // would not parse as namespaced XML.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p/>"
           "</w:body></w:document>";
}

QString OfficeOpenXmlParts::MainPart(const QStringList& files)
{
    // Names must match exactly, case included, so the result equals an entry of `files` and can be
    // compared with it directly. If several are present the first in this order wins; if none is,
    // the result is empty.
    for (const char* main : { "word/document.xml", "xl/workbook.xml", "ppt/presentation.xml" })
        if (files.contains(QLatin1String(main)))
            return QLatin1String(main);
    return {};
}

QByteArray OfficeOpenXmlParts::ContentTypes(const QStringList& files, const QString& fileName)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const char* extension : kRebuiltDefaults)
        xml += QByteArray("<Default Extension=\"") + extension + "\" ContentType=\""
            + DefaultTypeOf(QLatin1String(extension)) + "\"/>";
    const QString main = MainPart(files);
    // Sorting a copy makes the output independent of the order in which the files were listed.
    QStringList sorted = files;
    sorted.sort();
    for (const QString& file : sorted) {
        // With no main part `main` is empty, and the files go through the lookup by name.
        const QByteArray type = file == main ? MainTypeOf(main, fileName, false) : PartTypeOf(file);
        // Parts without a type of their own get no Override and rely on the Defaults above; this
        // also keeps .rels parts and [Content_Types].xml itself out of the Overrides.
        if (!type.isEmpty())
            xml += "<Override PartName=\"/" + Escaped(file) + "\" ContentType=\"" + type + "\"/>";
    }
    return xml + "</Types>";
}

QByteArray OfficeOpenXmlParts::RootRelationships(const QStringList& files)
{
    const QByteArray base = "http://schemas.openxmlformats.org/";
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int id = 1;
    // Ids are handed out as entries are written, so they stay unique and without gaps: with no
    // main part, the core properties become rId1.
    const auto add = [&](const QByteArray& type, const QString& target) {
        xml += "<Relationship Id=\"rId" + QByteArray::number(id++) + "\" Type=\"" + type + "\" Target=\""
            + Escaped(target) + "\"/>";
    };
    // This relationship is how a reader finds the main part. Its target has no leading slash and
    // resolves against the package root.
    const QString main = MainPart(files);
    if (!main.isEmpty())
        add(base + "officeDocument/2006/relationships/officeDocument", main);
    // Core properties belong to the package family of relationship types, while the extended ones
    // below belong to the officeDocument family; the two paths are not interchangeable.
    if (files.contains(QLatin1String("docProps/core.xml")))
        add(base + "package/2006/relationships/metadata/core-properties", QStringLiteral("docProps/core.xml"));
    if (files.contains(QLatin1String("docProps/app.xml")))
        add(base + "officeDocument/2006/relationships/extended-properties", QStringLiteral("docProps/app.xml"));
    return xml + "</Relationships>";
}

} // namespace recovery

#include "document/OfficeOpenXmlParts.h"

#include <QFileInfo>

#include <utility>

namespace recovery {

namespace {
    const QByteArray kOfficeDocument = "application/vnd.openxmlformats-officedocument.";

    // Content types by extension: what every package writes as its defaults.
    const std::pair<const char*, const char*> kDefaults[] = {
        { "rels", "application/vnd.openxmlformats-package.relationships+xml" },
        { "xml", "application/xml" },
        { "png", "image/png" },
        { "jpeg", "image/jpeg" },
        { "jpg", "image/jpeg" },
        { "gif", "image/gif" },
        { "bmp", "image/bmp" },
        { "tif", "image/tiff" },
        { "tiff", "image/tiff" },
        { "emf", "image/x-emf" },
        { "wmf", "image/x-wmf" },
        { "svg", "image/svg+xml" },
        { "bin", "application/vnd.openxmlformats-officedocument.oleObject" },
        { "vml", "application/vnd.openxmlformats-officedocument.vmlDrawing" },
    };

    // The main part's content type, as the file name's extension tells its variant.
    QByteArray MainType(const QString& mainPart, const QString& fileName)
    {
        const QString suffix = QFileInfo(fileName).suffix().toLower();
        if (mainPart.startsWith(QLatin1String("word/"))) {
            if (suffix == QLatin1String("docm"))
                return "application/vnd.ms-word.document.macroEnabled.main+xml";
            if (suffix == QLatin1String("dotm"))
                return "application/vnd.ms-word.template.macroEnabledTemplate.main+xml";
            return kOfficeDocument + "wordprocessingml."
                + (suffix == QLatin1String("dotx") ? "template.main+xml" : "document.main+xml");
        }
        if (mainPart.startsWith(QLatin1String("xl/"))) {
            if (suffix == QLatin1String("xlsm"))
                return "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
            if (suffix == QLatin1String("xltm"))
                return "application/vnd.ms-excel.template.macroEnabled.main+xml";
            return kOfficeDocument + "spreadsheetml."
                + (suffix == QLatin1String("xltx") ? "template.main+xml" : "sheet.main+xml");
        }
        if (suffix == QLatin1String("pptm"))
            return "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml";
        if (suffix == QLatin1String("potx"))
            return kOfficeDocument + "presentationml.template.main+xml";
        if (suffix == QLatin1String("ppsx"))
            return kOfficeDocument + "presentationml.slideshow.main+xml";
        return kOfficeDocument + "presentationml.presentation.main+xml";
    }

    // The content type of a known part other than the main one, or empty.
    QByteArray PartType(const QString& path)
    {
        const QString name = QFileInfo(path).completeBaseName();
        const QString folder = path.section(QLatin1Char('/'), 0, -2);
        const auto stem = [&](const char* prefix) { return name.startsWith(QLatin1String(prefix)); };
        if (path == QLatin1String("docProps/core.xml"))
            return "application/vnd.openxmlformats-package.core-properties+xml";
        if (path == QLatin1String("docProps/app.xml"))
            return kOfficeDocument + "extended-properties+xml";
        if (path == QLatin1String("docProps/custom.xml"))
            return kOfficeDocument + "custom-properties+xml";
        if (folder.endsWith(QLatin1String("theme")) && stem("theme"))
            return kOfficeDocument + "theme+xml";
        if (folder == QLatin1String("word")) {
            for (const char* part :
                { "styles", "settings", "fontTable", "webSettings", "numbering", "footnotes", "endnotes", "comments" })
                if (name == QLatin1String(part))
                    return kOfficeDocument + "wordprocessingml." + part + "+xml";
            if (stem("header"))
                return kOfficeDocument + "wordprocessingml.header+xml";
            if (stem("footer"))
                return kOfficeDocument + "wordprocessingml.footer+xml";
        }
        if (folder == QLatin1String("xl")) {
            for (const char* part : { "styles", "sharedStrings" })
                if (name == QLatin1String(part))
                    return kOfficeDocument + "spreadsheetml." + part + "+xml";
        }
        if (folder == QLatin1String("xl/worksheets") && stem("sheet"))
            return kOfficeDocument + "spreadsheetml.worksheet+xml";
        if (folder == QLatin1String("ppt")) {
            for (const char* part : { "presProps", "viewProps", "tableStyles" })
                if (name == QLatin1String(part))
                    return kOfficeDocument + "presentationml." + part + "+xml";
        }
        if (folder == QLatin1String("ppt/slides") && stem("slide"))
            return kOfficeDocument + "presentationml.slide+xml";
        if (folder == QLatin1String("ppt/slideLayouts"))
            return kOfficeDocument + "presentationml.slideLayout+xml";
        if (folder == QLatin1String("ppt/slideMasters"))
            return kOfficeDocument + "presentationml.slideMaster+xml";
        if (folder == QLatin1String("ppt/notesSlides"))
            return kOfficeDocument + "presentationml.notesSlide+xml";
        if (folder == QLatin1String("ppt/notesMasters"))
            return kOfficeDocument + "presentationml.notesMaster+xml";
        return {};
    }

    QByteArray Escaped(const QString& text)
    {
        return text.toHtmlEscaped().toUtf8();
    }
}

QByteArray OfficeOpenXmlParts::EmptyWordText()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p/>"
           "</w:body></w:document>";
}

QString OfficeOpenXmlParts::MainPart(const QStringList& files)
{
    for (const char* main : { "word/document.xml", "xl/workbook.xml", "ppt/presentation.xml" })
        if (files.contains(QLatin1String(main)))
            return QLatin1String(main);
    return {};
}

QByteArray OfficeOpenXmlParts::ContentTypes(const QStringList& files, const QString& fileName)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto& [extension, type] : kDefaults)
        xml += QByteArray("<Default Extension=\"") + extension + "\" ContentType=\"" + type + "\"/>";
    const QString main = MainPart(files);
    QStringList sorted = files;
    sorted.sort();
    for (const QString& file : sorted) {
        const QByteArray type = file == main ? MainType(main, fileName) : PartType(file);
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
    const auto add = [&](const QByteArray& type, const QString& target) {
        xml += "<Relationship Id=\"rId" + QByteArray::number(id++) + "\" Type=\"" + type + "\" Target=\""
            + Escaped(target) + "\"/>";
    };
    const QString main = MainPart(files);
    if (!main.isEmpty())
        add(base + "officeDocument/2006/relationships/officeDocument", main);
    if (files.contains(QLatin1String("docProps/core.xml")))
        add(base + "package/2006/relationships/metadata/core-properties", QStringLiteral("docProps/core.xml"));
    if (files.contains(QLatin1String("docProps/app.xml")))
        add(base + "officeDocument/2006/relationships/extended-properties", QStringLiteral("docProps/app.xml"));
    return xml + "</Relationships>";
}

} // namespace recovery

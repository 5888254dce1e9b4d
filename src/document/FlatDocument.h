#pragma once

#include "deep/DocumentType.h"
#include "document/XmlParts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace document {

// An OpenDocument flat XML file (.fodt, .fods, .fodp, .fodg, .fodf): the whole document in one XML
// file, with no package around it.
class FlatDocument {
public:
    // Larger files are not read.
    static constexpr qint64 kMaxSize = kMaxCheckedXml;

    // The suffixes of flat documents, without the dot.
    static QStringList Suffixes();
    // Whether a file is one: by its suffix, or by its first bytes (XML, and an office:document
    // root), so that a flat document under another name is taken for what it is.
    static bool Is(const QString& fileName, QByteArrayView head);

    // Checks the document and, when it does not parse, mends it as any XML part (XmlParts). Its
    // findings name the part by `fileName`; nothing when no document is left in it.
    static std::optional<FlatDocument> Repair(const QByteArray& found, const QString& fileName);

    const QByteArray& Xml() const { return m_xml; }
    // What did not parse and what was done; empty `part` when it parsed as found.
    const PartFindings& Findings() const { return m_findings; }
    bool Mended() const { return !m_findings.part.isEmpty(); }
    // The type its root declares (office:mimetype), else the one its suffix tells, else a text.
    recovery::DocumentType Type() const { return m_type; }

private:
    QByteArray m_xml;
    PartFindings m_findings;
    recovery::DocumentType m_type { recovery::DocumentKind::Text, false };
};

} // namespace document

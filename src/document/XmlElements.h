#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// A part's markup as text: its elements where they stand, with their namespaces resolved, and edits
// that replace stretches of it while every other byte stays as written. For parts that a
// conforming parser has already accepted. Pure; any thread.
namespace document {

struct XmlAttribute {
    QByteArray qname;
    QByteArray ns;
    QByteArray local;
    QByteArray value; // references replaced
    qsizetype valueBegin = 0; // the value as written, inside its quotes
    qsizetype valueEnd = 0;
};

struct XmlElement {
    QByteArray qname;
    QByteArray prefix;
    QByteArray ns;
    QByteArray local;
    qsizetype begin = 0; // its "<"
    qsizetype startEnd = 0; // behind its start tag
    qsizetype end = 0; // behind its end tag (or its empty tag)
    bool empty = false;
    int parent = -1;
    std::vector<XmlAttribute> attributes;

    const XmlAttribute* Find(const QByteArray& ns, const char* name) const
    {
        for (const XmlAttribute& a : attributes)
            if (a.ns == ns && a.local == name)
                return &a;
        return nullptr;
    }
    bool Is(const QByteArray& elementNs, const char* name) const { return ns == elementNs && local == name; }
};

// Every element of a well-formed part, in document order. Nothing when the part holds what
// office packages' parts never do (a document type) or what a conforming parser would refuse.
std::optional<std::vector<XmlElement>> ParseXmlElements(const QByteArray& text);

// One change to a part's text: [begin, end) replaced by `text`.
struct XmlEdit {
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray text;
};

// `text` with every edit made (edits do not overlap).
QByteArray AppliedEdits(QByteArray text, std::vector<XmlEdit> edits);

// An element taken out with the indentation that led to it, so that no blank line is left.
XmlEdit RemovalOf(const QByteArray& text, const XmlElement& e);

} // namespace document

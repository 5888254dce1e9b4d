#pragma once

#include <QByteArrayView>
#include <QString>

namespace document {

// Where a parser stands in an XML part: the line (from 1) and the column (from 1, in characters)
// as the office suites report a format error, and the byte offset behind which it stopped.
struct XmlPosition {
    qint64 line = 0;
    qint64 column = 0;
    qsizetype offset = 0;
};

// What a conforming parser says of one XML part.
struct XmlCheckResult {
    bool parses = false; // well-formed, its namespaces declared, its encoding valid
    XmlPosition error; // the first error, when it does not parse
    int code = 0; // the parser's error code
    QString message; // the parser's words, for the log's details
};

// Parses `xml` with libxml2, without building a tree, as the office suites' own parser reads it:
// no entity is ever expanded (a reference to anything but the five predefined entities is an
// error), no DTD or external entity is loaded, nothing reaches the network, and nesting deeper
// than kMaxDepth is refused. Any thread; no state is shared between calls.
XmlCheckResult CheckXml(QByteArrayView xml);

constexpr int kMaxXmlDepth = 1024;

} // namespace document

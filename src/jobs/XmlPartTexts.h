/*
 * Turns the findings about a document's XML parts into fixed English texts and report keys.
 * XmlPartRow wraps the sentence of XmlPartSentence, which groups a mended part's mends by fault
 * and has XmlFaultClause word each group; XmlPosition gives them all the same form of position.
 * XmlFaultKey and XmlMendDone instead name a single fault and its remedy for the report. The
 * functions keep no state and only build strings, so they can be called in any order.
 */
#pragma once

#include "document/XmlParts.h"

#include <QString>
#include <QStringList>

#include <map>

// Our own words for what was wrong in a document's XML and what was done, in the verdict, the log's
// details and the JSON report. Positions are those the office suites report: line, then column.
namespace jobs::texts {

// The report's key for a fault.
inline QString XmlFaultKey(document::XmlFault fault)
{
    using F = document::XmlFault;
    // There is no default case, so a compiler can warn when a new fault is missing here. Until it
    // gets a case, such a fault would be reported under the key of CutBack, which leaves the
    // switch for the last return.
    switch (fault) {
    case F::ForbiddenCharacter:
        return QStringLiteral("forbidden-character");
    case F::UnescapedAmpersand:
        return QStringLiteral("unescaped-ampersand");
    case F::UnescapedLessThan:
        return QStringLiteral("unescaped-less-than");
    case F::DuplicateAttribute:
        return QStringLiteral("duplicate-attribute");
    case F::LegacyEncoding:
        return QStringLiteral("legacy-encoding");
    case F::MismatchedEndTag:
        return QStringLiteral("mismatched-end-tag");
    case F::StrayEndTag:
        return QStringLiteral("stray-end-tag");
    case F::UndefinedEntity:
        return QStringLiteral("undefined-entity");
    case F::UnquotedAttribute:
        return QStringLiteral("unquoted-attribute");
    case F::ExtraContent:
        return QStringLiteral("extra-content");
    case F::Cut:
        return QStringLiteral("cut");
    case F::CutBack:
        break;
    }
    return QStringLiteral("cut-back");
}

// What was done, in the report's words.
inline QString XmlMendDone(document::XmlFault fault)
{
    using F = document::XmlFault;
    // These words are kept apart from those of XmlFaultClause and differ in places: a mismatched
    // end tag is "elements closed and opened again" here and "nested again" there. A new fault
    // needs a case in both, and in XmlFaultKey.
    switch (fault) {
    case F::ForbiddenCharacter:
        return QStringLiteral("removed");
    case F::StrayEndTag:
        return QStringLiteral("dropped");
    case F::UnescapedAmpersand:
    case F::UnescapedLessThan:
        return QStringLiteral("escaped");
    case F::DuplicateAttribute:
        return QStringLiteral("second copy dropped");
    case F::LegacyEncoding:
        return QStringLiteral("read as Windows-1252");
    case F::MismatchedEndTag:
        return QStringLiteral("elements closed and opened again");
    case F::UndefinedEntity:
        return QStringLiteral("replaced by its character or kept as text");
    case F::UnquotedAttribute:
        return QStringLiteral("quoted");
    case F::ExtraContent:
        return QStringLiteral("left out");
    case F::Cut:
        return QStringLiteral("closed");
    case F::CutBack:
        break;
    }
    return QStringLiteral("cut back");
}

inline QString XmlPosition(qint64 line, qint64 column)
{
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// "3 characters that are not allowed in a document (line 2, column 9325 and 2 more): removed"
inline QString XmlFaultClause(document::XmlFault fault, qint64 count, const document::XmlMend& first)
{
    using F = document::XmlFault;
    const bool one = count == 1;
    // Filled by the cases that break out of the switch; a fault without a case would leave both
    // empty in the final text.
    QString what;
    QString done;
    switch (fault) {
    case F::ForbiddenCharacter:
        what = one ? QStringLiteral("character that is not allowed in a document")
                   : QStringLiteral("characters that are not allowed in a document");
        done = QStringLiteral("removed");
        break;
    case F::UnescapedAmpersand:
        what = one ? QStringLiteral("& sign not written as &amp;") : QStringLiteral("& signs not written as &amp;");
        done = QStringLiteral("escaped");
        break;
    case F::UnescapedLessThan:
        what = one ? QStringLiteral("< sign not written as &lt;") : QStringLiteral("< signs not written as &lt;");
        done = QStringLiteral("escaped");
        break;
    case F::DuplicateAttribute:
        what = one ? QStringLiteral("attribute given twice") : QStringLiteral("attributes given twice");
        done = one ? QStringLiteral("the second copy dropped") : QStringLiteral("the second copies dropped");
        break;
    case F::LegacyEncoding:
        what = one ? QStringLiteral("character in an old 8-bit encoding")
                   : QStringLiteral("characters in an old 8-bit encoding");
        done = QStringLiteral("read as Windows-1252");
        break;
    case F::MismatchedEndTag:
        what = one ? QStringLiteral("element closed out of order") : QStringLiteral("elements closed out of order");
        done = QStringLiteral("nested again");
        break;
    case F::StrayEndTag:
        what = one ? QStringLiteral("end tag that closes nothing") : QStringLiteral("end tags that close nothing");
        done = QStringLiteral("dropped");
        break;
    case F::UndefinedEntity:
        what
            = one ? QStringLiteral("entity that XML does not know") : QStringLiteral("entities that XML does not know");
        done = one ? QStringLiteral("replaced by its character or kept as text")
                   : QStringLiteral("replaced by their characters or kept as text");
        break;
    case F::UnquotedAttribute:
        what = one ? QStringLiteral("attribute value without quotes")
                   : QStringLiteral("attribute values without quotes");
        done = QStringLiteral("quoted");
        break;
    case F::ExtraContent:
        // This fault and the two cuts return a whole clause with one position, so count plays no
        // part in their wording.
        return QStringLiteral("content after the document's end (%1): left out")
            .arg(XmlPosition(first.line, first.column));
    case F::Cut:
        return QStringLiteral("its end cut off (%1): closed there, and what followed is lost")
            .arg(XmlPosition(first.line, first.column));
    case F::CutBack:
        return QStringLiteral("a fault that cannot be mended (%1): cut back there, and what followed is lost")
            .arg(XmlPosition(first.line, first.column));
    }
    // The first one's position is printed, so only the others are counted: a count of 3 gives "
    // and 2 more", a count of 1 gives nothing.
    const QString more = count > 1 ? QStringLiteral(" and %1 more").arg(count - 1) : QString();
    // The count takes %1, then the four strings fill %2 to %5 in one pass. The suffix brings its
    // own leading space, which is why %3 and %4 stand together.
    return QStringLiteral("%1 %2 (%3%4): %5").arg(count).arg(what, XmlPosition(first.line, first.column), more, done);
}

// One sentence for a part that did not parse as found: what it had and what was done.
inline QString XmlPartSentence(const document::PartFindings& part)
{
    using O = document::PartOutcome;
    // Where the parser stopped in the part as found. The outcomes that return from the switch
    // quote it, while a mended part gives the position of its mends instead.
    const QString where = XmlPosition(part.found.error.line, part.found.error.column);
    switch (part.outcome) {
    case O::ReplacedByEmpty:
        // Both strings go into one arg call, so a percent sign followed by a digit in the part's
        // name is not taken for a place marker.
        return QStringLiteral("%1 could not be read as XML (%2), so the document opens empty").arg(part.part, where);
    case O::LeftOut:
        return QStringLiteral("%1 could not be read as XML (%2) and was left out").arg(part.part, where);
    case O::DoesNotParse:
        return QStringLiteral("%1 is not well-formed XML (%2), so an office program may refuse it")
            .arg(part.part, where);
    // No position here, since the sentence says that the part was not checked.
    case O::TooLarge:
        return QStringLiteral("%1 is too large to be checked").arg(part.part);
    case O::Mended:
        break;
    }
    // Each kind of fault once, in the order first met, with how many and where the first was.
    std::map<document::XmlFault, std::pair<qint64, document::XmlMend>> byFault;
    // The map sorts by the fault's enum value, so the order in which the faults were met is kept
    // separately.
    std::vector<document::XmlFault> order;
    for (const document::XmlMend& m : part.mends) {
        // Only a new fault is inserted, with a count of 0 and this mend as its first; a later mend
        // of the same fault leaves that first one in place. The increment then counts both cases.
        // Mends of an ampersand, a less-than and another ampersand give counts of 2 and 1, and two
        // entries in the order list.
        auto [it, added] = byFault.try_emplace(m.fault, 0, m);
        ++it->second.first;
        if (added)
            order.push_back(m.fault);
    }
    QStringList clauses;
    // Each fault in the list was put into the map above, so the lookups find an entry and never
    // add an empty one.
    for (document::XmlFault fault : order)
        clauses.append(XmlFaultClause(fault, byFault[fault].first, byFault[fault].second));
    QString sentence = part.part + QStringLiteral(" had ") + clauses.join(QStringLiteral("; "));
    // Added only when the part reports no lost content; after a clause ending in "what followed is
    // lost" it would contradict the sentence.
    if (!part.LostContent())
        sentence += QStringLiteral("; everything else kept");
    return sentence;
}

// The log's detail row for a part that did not parse as found, with the parser's own words.
inline QString XmlPartRow(const QString& fileName, const document::PartFindings& part)
{
    // Joined with plus signs rather than arg, so percent signs in the file name or the parser's
    // message stay as they are. The row carries its own line end.
    return fileName + QStringLiteral(" deep repair: ") + part.part + QStringLiteral(" does not parse (")
        + XmlPosition(part.found.error.line, part.found.error.column) + QStringLiteral(": ") + part.found.message
        + QStringLiteral("); ") + XmlPartSentence(part) + QStringLiteral("\r\n");
}

// The verdict's words for a package that went through a text-mode transfer.
inline QString TextModeRestoredSentence()
{
    // Starts in lower case and has no line end, so it can be set into a longer text, unlike the
    // log row below.
    return QStringLiteral("the file had gone through a text-mode transfer, which wrote every line feed as two "
                          "characters: read as it was before");
}

inline QString TextModeRestoredRow(const QString& fileName)
{
    return fileName + QStringLiteral(" deep repair: every LF of the file was written as CR LF (a text-mode transfer); ")
        + QStringLiteral("each CR LF is read as the LF it was\r\n");
}

inline QString FlatDocumentRow(const QString& fileName)
{
    return fileName
        + QStringLiteral(" deep repair: a flat XML document (the whole document in one XML file, with no package "
                         "around it)\r\n");
}

} // namespace jobs::texts

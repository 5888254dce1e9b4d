/*
 * Turns the results of a deep repair into log rows, each ending in its own CR LF. DeepRepairRows()
 * puts them in order: one row for the document type or package family, one for each entry, one
 * summary, and then rows about passwords and protection where they apply. The other functions
 * build the first row and the text of its clues. Nothing is kept between calls: the rows depend
 * only on the path and the two reports passed in.
 */
#pragma once

#include "deep/DeepExtractor.h"
#include "document/PackageReport.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// Our own log lines for what deep repair did to a file, written after its specified rows.
namespace jobs::texts {

// What the clue says: a whole type where it tells templates apart, else the kind.
inline QString ClueText(const recovery::TypeClue& clue)
{
    // A clue that cannot tell a document from its template names only the kind, so the row claims
    // no more than the clue shows.
    return recovery::TypeSourceName(clue.source) + QLatin1Char(' ')
        + (clue.tellsTemplate ? clue.type.Name() : recovery::DocumentKindName(clue.type.Kind()));
}

// For packages that are not OpenDocument; DeepRepairRows() checks that first. Any family other
// than OfficeOpenXml gets the text for an unknown ZIP archive, so a family added later would be
// described that way until it has a text of its own.
inline QString PackageFamilyRow(const QString& path, recovery::PackageFamily family)
{
    return path + QStringLiteral(" deep repair: ")
        + (family == recovery::PackageFamily::OfficeOpenXml
                ? QStringLiteral("an Office Open XML package")
                : QStringLiteral("a ZIP archive of a kind this program does not know"))
        + QStringLiteral(", not an OpenDocument one: its entries are recovered and checked, and nothing is added\r\n");
}

// Gives one of three rows. A kept media type comes first and returns early, so the decided type
// and the clues are not mentioned then. Otherwise the type is named, followed either by the remark
// that nothing in the file tells it or by the deciding source and every clue, joined by commas in
// the order they are stored.
inline QString DocumentTypeRow(const QString& path, const recovery::TypeDecision& decision)
{
    if (!decision.keptMediaType.isEmpty())
        return path + QStringLiteral(" deep repair: a document of a type this program does not know (")
            + QString::fromLatin1(decision.keptMediaType) + QStringLiteral("), whose type is kept as it is\r\n");
    QString row = path + QStringLiteral(" deep repair: document type ") + decision.type.Name() + QStringLiteral(" (")
        + QString::fromLatin1(decision.type.MediaType()) + QStringLiteral(")");
    if (decision.clues.empty())
        return row + QStringLiteral(", as no part of the file tells its type\r\n");
    QStringList clues;
    for (const recovery::TypeClue& clue : decision.clues)
        clues.append(ClueText(clue));
    return row + QStringLiteral(", decided by ") + recovery::TypeSourceName(decision.decidedBy)
        + QStringLiteral("; evidence: ") + clues.join(QStringLiteral(", ")) + QStringLiteral("\r\n");
}

// The rows name the file by its name alone: the file's specified rows above them carry its path.
inline QStringList DeepRepairRows(
    const QString& filePath, const recovery::DeepReport& report, const recovery::PackageReport& package)
{
    const QString path = QFileInfo(filePath).fileName();
    QStringList rows;
    rows.append(package.family == recovery::PackageFamily::OpenDocument ? DocumentTypeRow(path, package.documentType)
                                                                        : PackageFamilyRow(path, package.family));
    for (const auto& e : report.entries) {
        // replace() changes the string in place, so it works on a copy of the path. Entry names
        // are shown with forward slashes whatever the platform's separator is.
        QString row = path + QStringLiteral(" deep repair: ")
            + QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')) + QLatin1Char(' ')
            + recovery::EntryStatusName(e.status);
        // Collected first so that the brackets appear only when there is something to put in them.
        // An entry from the central directory with 3 corrected bits ends in " (from the central
        // directory; corrected, 3 bits)"; with 1 bit alone it ends in " (corrected, 1 bit)".
        QStringList notes;
        if (e.fromCentralDirectory)
            notes.append(QStringLiteral("from the central directory"));
        if (e.correctedBits > 0)
            notes.append(QStringLiteral("corrected, %1 %2")
                             .arg(e.correctedBits)
                             .arg(e.correctedBits == 1 ? QStringLiteral("bit") : QStringLiteral("bits")));
        if (!notes.isEmpty())
            row += QStringLiteral(" (") + notes.join(QStringLiteral("; ")) + QLatin1Char(')');
        rows.append(row + QStringLiteral("\r\n"));
    }
    // The four counts are shown even when zero; the clauses after them are added only when they
    // apply, and each brings its own leading "; ". The arg() calls bind to the literal before the
    // path is joined to it, so a file name containing "%1" is left as it is.
    QString summary = path
        + QStringLiteral(" deep repair: %1 verified, %2 unverifiable, %3 partial, %4 lost")
              .arg(report.Count(recovery::EntryStatus::Verified))
              .arg(report.Count(recovery::EntryStatus::Unverifiable))
              .arg(report.Count(recovery::EntryStatus::Partial))
              .arg(report.Count(recovery::EntryStatus::Lost));
    if (report.fromCentralDirectory > 0)
        summary += QStringLiteral("; %1 recovered through the central directory").arg(report.fromCentralDirectory);
    if (report.correctedBits > 0)
        summary += QStringLiteral("; %1 bit(s) corrected in %2 entr(y/ies)")
                       .arg(report.correctedBits)
                       .arg(report.correctedEntries);
    if (report.duplicatesResolved > 0)
        summary += QStringLiteral("; %1 duplicate name(s) resolved").arg(report.duplicatesResolved);
    // Salvaged content takes precedence: the empty replacement is mentioned only when nothing was
    // salvaged.
    if (package.contentSalvaged)
        summary += QStringLiteral("; content.xml salvaged from a cut stream");
    else if (package.contentTemplate)
        summary += QStringLiteral("; content.xml replaced by the empty ")
            + recovery::DocumentType(package.documentType.type.Kind(), false).Name();
    if (package.partsClosed > 0)
        summary += QStringLiteral("; %1 cut XML part(s) made well-formed").arg(package.partsClosed);
    // A second pass over the entries, giving each resumed one a clause of its own. The resumed
    // tail decides whether the clause appears, while the number shown is the size of the gap that
    // was skipped.
    for (const auto& e : report.entries)
        if (e.resumedTail > 0)
            summary += QStringLiteral("; %1 decoded past %2 lost byte(s)")
                           .arg(QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')))
                           .arg(e.resumedGap);
    if (package.partsLeftOut > 0)
        summary += QStringLiteral("; %1 unreadable XML part(s) left out").arg(package.partsLeftOut);
    if (package.referencesDropped > 0)
        summary += QStringLiteral("; %1 link(s) to lost pictures or parts taken out").arg(package.referencesDropped);
    if (package.manifestRebuilt)
        summary += QStringLiteral("; manifest rebuilt");
    const recovery::OfficeOpenXmlFixes& fixes = package.officeOpenXmlFixes;
    if (fixes.relationshipsRemoved > 0)
        summary += QStringLiteral("; %1 relationship(s) to lost parts taken out").arg(fixes.relationshipsRemoved);
    if (fixes.referencesRemoved > 0)
        summary
            += QStringLiteral("; %1 lost slide(s) or sheet(s) taken out of their list").arg(fixes.referencesRemoved);
    // One clause carries both counts, so either may read zero: 2 types added and no override
    // removed gives "2 content type(s) given, 0 for lost parts taken out".
    if (fixes.contentTypesAdded > 0 || fixes.overridesRemoved > 0)
        summary += QStringLiteral("; %1 content type(s) given, %2 for lost parts taken out")
                       .arg(fixes.contentTypesAdded)
                       .arg(fixes.overridesRemoved);
    if (package.contentTypesRebuilt)
        summary += QStringLiteral("; the list of content types ([Content_Types].xml) rebuilt");
    if (package.rootRelationshipsRebuilt)
        summary += QStringLiteral("; the package's relationships (_rels/.rels) rebuilt");
    if (fixes.linksRemoved > 0)
        summary += QStringLiteral("; %1 link(s) to lost pictures, headers or charts taken out").arg(fixes.linksRemoved);
    const recovery::OfficeOpenXmlStandIns& standIns = package.officeOpenXmlStandIns;
    // Zero is a real result here, unlike in the counts above: it reads "made anew over 0 surviving
    // sheet(s)". Only a negative number means that the workbook was not made anew. The slide count
    // below follows the same rule, so testing either with "> 0" would hide a rebuilt part.
    if (standIns.workbookSheets >= 0)
        summary += QStringLiteral("; the workbook (xl/workbook.xml) made anew over %1 surviving sheet(s)")
                       .arg(standIns.workbookSheets);
    if (standIns.emptySheetAdded)
        summary += QStringLiteral("; an empty sheet added, as no sheet survived");
    if (standIns.presentationSlides >= 0)
        summary += QStringLiteral("; the presentation (ppt/presentation.xml) made anew over %1 surviving slide(s)")
                       .arg(standIns.presentationSlides);
    if (package.manifestEntriesAdded > 0)
        summary += QStringLiteral("; %1 file(s) added to the manifest").arg(package.manifestEntriesAdded);
    if (package.manifestEntriesRemoved > 0)
        summary += QStringLiteral("; %1 file(s) not recovered taken out of the manifest")
                       .arg(package.manifestEntriesRemoved);
    if (report.partsMovedToTheRoot)
        summary += QStringLiteral("; every part lay one folder down and was put back at the root");
    if (report.foreignLeftOut > 0)
        summary += QStringLiteral("; %1 part(s) of an archive appended behind the document left out")
                       .arg(report.foreignLeftOut);
    if (package.mimetypeRestored)
        summary += QStringLiteral("; mimetype restored");
    if (package.protectedPartsKept > 0)
        summary += QStringLiteral("; password-protected: %1 encrypted part(s) kept as they are, for the "
                                  "document's password to open")
                       .arg(package.protectedPartsKept);
    if (package.protectedPartsLeftOut > 0)
        summary += QStringLiteral("; %1 damaged encrypted part(s) left out").arg(package.protectedPartsLeftOut);
    // Only an accepted password is reported within the summary; the other outcomes that are
    // reported get a row of their own after it.
    if (package.password == recovery::PasswordOutcome::Accepted)
        summary += QStringLiteral("; password accepted: %1 part(s) decrypted, repaired and encrypted again with it")
                       .arg(package.protectedPartsDecrypted);
    if (report.capped)
        summary += QStringLiteral("; the file holds more records than are examined");
    // The full stop and line end are added once, here, so a new clause must be appended to the
    // summary before this point and carry neither.
    rows.append(summary + QStringLiteral(".\r\n"));
    if (package.password == recovery::PasswordOutcome::Wrong)
        rows.append(path
            + QStringLiteral(" deep repair: the password given does not open this document; its encrypted parts "
                             "were repaired without it.\r\n"));
    // An unconfirmed password gets this row only when no decryption cut is recorded. With one, the
    // explanation given here, that too little survived, is not written.
    if (package.password == recovery::PasswordOutcome::Unconfirmed
        && package.decryptionCut == recovery::DecryptionCut::None)
        rows.append(path
            + QStringLiteral(" deep repair: too little of the protected parts survived to check the password given; "
                             "they were repaired without it.\r\n"));
    // The text doubles as the flag: empty means there is nothing to report, and otherwise it is
    // put between the brackets as the reason.
    if (!package.protectionUnsupported.isEmpty())
        rows.append(path
            + QStringLiteral(" deep repair: the document is protected in a way this program cannot decrypt (")
            + package.protectionUnsupported + QStringLiteral("); its encrypted parts were repaired without it.\r\n"));
    // Depends on the lost keys alone, so it can follow any of the password rows above.
    if (package.protectedKeysLost)
        rows.append(path
            + QStringLiteral(" deep repair: the document was password-protected, and with its manifest lost its "
                             "%1 protected part(s) can be decrypted by no program, with or without the password: "
                             "they were left out.\r\n")
                  .arg(package.protectedPartsUndecryptable));
    return rows;
}

} // namespace jobs::texts

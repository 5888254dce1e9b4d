/*
 * Turns the record of one file's repair or save into the JSON object of the --json report.
 * FileReportJson walks the record and leaves the nested parts to the helpers above it, which turn
 * outcomes into fixed words and lists into arrays. It only reads the record, so the job must have
 * filled it in before. Some keys are always present, with null for an empty archive path or
 * content state; others appear only when there is something to tell, and the `deep` object only
 * after deep repair.
 */
#include "jobs/FileReportJson.h"

#include "document/OfficeOpenXmlParts.h"
#include "input/SystemError.h"
#include "jobs/XmlPartTexts.h"

#include <QDir>
#include <QJsonArray>

namespace jobs {

namespace {
    // `stopped` is about the whole run, so it only changes the word for a file that was not
    // scanned to a result: 0 becomes "stopped" and -1 "skipped". A file with result 1 stays
    // "scanned" even if the run was stopped later.
    QString ScanWord(int scanResult, bool stopped)
    {
        if (scanResult == 1)
            return QStringLiteral("scanned");
        if (scanResult == 0)
            return stopped ? QStringLiteral("stopped") : QStringLiteral("failed");
        return stopped ? QStringLiteral("skipped") : QStringLiteral("not scanned");
    }

    // Each entry that was not written, with the reason and, when it was ours, the system's text.
    QJsonArray NotWrittenJson(const std::vector<recovery::EntryOutcome>& entries)
    {
        QJsonArray list;
        for (const recovery::EntryOutcome& e : entries) {
            QJsonObject entry;
            // Paths are reported with '/' on every system, so a report reads the same wherever it
            // was made. replace() works in place, hence the QString copy: the record is const.
            entry.insert(QStringLiteral("path"), QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')));
            entry.insert(QStringLiteral("reason"), recovery::EntryFateName(e.fate));
            // 0 means that no system error was recorded; the key is then left out, so its presence
            // alone tells that the system gave a reason.
            if (e.systemError != 0)
                entry.insert(QStringLiteral("error"), recovery::SystemErrorText(e.systemError));
            list.append(entry);
        }
        return list;
    }

    // The type deep repair gave the package, which source decided it, and what each source said.
    // What became of the password of a protected document; the password itself is never reported.
    QString PasswordJson(recovery::PasswordOutcome outcome)
    {
        // No default label, so a compiler can warn when an outcome is added without a word for it.
        // NotAsked leaves the switch and shares the final return, which also covers a value
        // outside the enumeration.
        switch (outcome) {
        case recovery::PasswordOutcome::Accepted:
            return QStringLiteral("accepted");
        case recovery::PasswordOutcome::Wrong:
            return QStringLiteral("wrong");
        case recovery::PasswordOutcome::Unconfirmed:
            return QStringLiteral("unconfirmed");
        case recovery::PasswordOutcome::NotAsked:
            break;
        }
        return QStringLiteral("none");
    }

    // These words are what readers of the report compare with, so changing one breaks them even
    // though the program itself still builds. TooLarge gets its word from the return after the
    // switch.
    QString PartOutcomeKey(document::PartOutcome outcome)
    {
        switch (outcome) {
        case document::PartOutcome::Mended:
            return QStringLiteral("mended");
        case document::PartOutcome::ReplacedByEmpty:
            return QStringLiteral("replaced-by-empty");
        case document::PartOutcome::LeftOut:
            return QStringLiteral("left-out");
        case document::PartOutcome::DoesNotParse:
            return QStringLiteral("does-not-parse");
        case document::PartOutcome::TooLarge:
            break;
        }
        return QStringLiteral("too-large");
    }

    // The XML parts that did not parse as found, with the parser's first error, and each mend.
    void InsertXmlParts(QJsonObject& o, const document::XmlPartsReport& report)
    {
        // Two flat lists are built in one pass: one object for each part, and the mends of all
        // parts together. Each mend therefore repeats its part's name, the only link back to the
        // part it belongs to.
        QJsonArray parts;
        QJsonArray mends;
        for (const document::PartFindings& part : report.parts) {
            QJsonObject p;
            p.insert(QStringLiteral("part"), part.part);
            p.insert(QStringLiteral("outcome"), PartOutcomeKey(part.outcome));
            // A part that was too large has no parser position or message to report, so a reader
            // must not expect these three keys in each part.
            if (part.outcome != document::PartOutcome::TooLarge) {
                p.insert(QStringLiteral("line"), part.found.error.line);
                p.insert(QStringLiteral("column"), part.found.error.column);
                p.insert(QStringLiteral("message"), part.found.message);
            }
            // The count comes from its own field and not from the length of part.mends, so keep
            // the two apart when changing either.
            p.insert(QStringLiteral("mends"), part.mendCount);
            parts.append(p);
            for (const document::XmlMend& m : part.mends)
                mends.append(QJsonObject { { QStringLiteral("part"), part.part }, { QStringLiteral("line"), m.line },
                    { QStringLiteral("column"), m.column }, { QStringLiteral("fault"), texts::XmlFaultKey(m.fault) },
                    { QStringLiteral("done"), texts::XmlMendDone(m.fault) } });
        }
        // All three are written even when nothing was wrong: empty arrays beside the number of
        // parsed parts tell that the parts were looked at and had no findings to list.
        o.insert(QStringLiteral("xmlPartsParsed"), report.parsed);
        o.insert(QStringLiteral("xmlParts"), parts);
        o.insert(QStringLiteral("mends"), mends);
    }

    // An Office Open XML package's type: its family and the kind its main part tells.
    QJsonObject OfficeOpenXmlTypeJson(const recovery::DeepReport& report)
    {
        // The main part is looked up among names with '/', because the prefixes tested below are
        // written that way. On Windows word\document.xml becomes word/document.xml, which as main
        // part gives "wordprocessing"; a main part outside the three folders, or an empty name,
        // gives "unknown".
        QStringList files;
        for (const auto& e : report.entries)
            files << QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/'));
        const QString main = recovery::OfficeOpenXmlParts::MainPart(files);
        const QString kind = main.startsWith(QLatin1String("word/")) ? QStringLiteral("wordprocessing")
            : main.startsWith(QLatin1String("xl/"))                  ? QStringLiteral("spreadsheet")
            : main.startsWith(QLatin1String("ppt/"))                 ? QStringLiteral("presentation")
                                                                     : QStringLiteral("unknown");
        return QJsonObject { { QStringLiteral("family"), QStringLiteral("officeopenxml") },
            { QStringLiteral("kind"), kind } };
    }

    // The decision comes first, then the clues in their recorded order. Clues that disagree with
    // the decision are listed too, so a reader can see what was overruled.
    QJsonObject DocumentTypeJson(const recovery::TypeDecision& decision)
    {
        QJsonObject type;
        type.insert(QStringLiteral("mediaType"), QString::fromLatin1(decision.type.MediaType()));
        type.insert(QStringLiteral("kind"), recovery::DocumentKindName(decision.type.Kind()));
        type.insert(QStringLiteral("template"), decision.type.IsTemplate());
        type.insert(QStringLiteral("decidedBy"), recovery::TypeSourceName(decision.decidedBy));
        QJsonArray evidence;
        for (const recovery::TypeClue& clue : decision.clues) {
            QJsonObject c;
            c.insert(QStringLiteral("source"), recovery::TypeSourceName(clue.source));
            c.insert(QStringLiteral("kind"), recovery::DocumentKindName(clue.type.Kind()));
            // An OpenDocument template has a media type of its own. A clue that cannot tell a
            // template from a plain document therefore gives only its kind, as a media type would
            // claim more than the clue knows.
            if (clue.tellsTemplate)
                c.insert(QStringLiteral("mediaType"), QString::fromLatin1(clue.type.MediaType()));
            evidence.append(c);
        }
        type.insert(QStringLiteral("evidence"), evidence);
        return type;
    }
}

// The order of the inserts does not matter to the output: QJsonObject keeps its keys sorted. What
// matters is that each key is used once, since a second insert under the same key replaces the
// first value.
QJsonObject FileReportJson(const FileReport& r, bool stopped)
{

    QJsonObject o;
    o.insert(QStringLiteral("path"), r.path);
    o.insert(QStringLiteral("verdict"), VerdictKey(r.verdict.kind));
    o.insert(QStringLiteral("summary"), r.verdict.summary);
    if (!r.verdict.losses.isEmpty())
        o.insert(QStringLiteral("losses"), QJsonArray::fromStringList(r.verdict.losses));
    o.insert(QStringLiteral("scan"), ScanWord(r.scanResult, stopped));
    o.insert(QStringLiteral("entriesFound"), r.entriesFound);
    o.insert(QStringLiteral("entriesWritten"), r.entriesWritten);
    o.insert(QStringLiteral("entriesFailed"), r.entriesFailed);
    if (!r.workFolderError.isEmpty())
        o.insert(QStringLiteral("workFolderError"), r.workFolderError);
    // The key holds the reason and its presence is the flag, so there is no separate true or false
    // to read.
    if (r.nothingRecovered)
        o.insert(QStringLiteral("nothingRecovered"), r.nothingRecoveredReason);
    if (!r.unreadable.empty()) {
        QJsonArray ranges;
        // `end` lies one past the last unreadable byte, so the length is a plain difference: begin
        // 4096 and end 4608 give offset 4096 and length 512.
        for (const auto& range : r.unreadable)
            ranges.append(QJsonObject { { QStringLiteral("offset"), qint64(range.begin) },
                { QStringLiteral("length"), qint64(range.end - range.begin) } });
        o.insert(QStringLiteral("unreadable"), ranges);
    }
    if (!r.scanError.isEmpty())
        o.insert(QStringLiteral("scanError"), r.scanError);
    if (!r.entriesNotWritten.empty())
        o.insert(QStringLiteral("notWritten"), NotWrittenJson(r.entriesNotWritten));
    // These two keys are always there, with null instead of an empty text, so a reader can tell
    // "not extracted" or "not saved" without testing for a missing key.
    o.insert(QStringLiteral("contentXml"), r.contentXml.isEmpty() ? QJsonValue() : QJsonValue(r.contentXml));
    o.insert(QStringLiteral("outputArchive"), r.outputArchive.isEmpty() ? QJsonValue() : QJsonValue(r.outputArchive));
    o.insert(QStringLiteral("saved"), r.saved);
    if (!r.saveError.isEmpty())
        o.insert(QStringLiteral("saveError"), r.saveError);
    o.insert(QStringLiteral("mediaFilesCopied"), r.mediaFilesCopied);
    InsertXmlParts(o, r.xmlParts);
    // Written only as true; a missing key means that the file was not restored from a text-mode
    // transfer.
    if (r.textModeRestored)
        o.insert(QStringLiteral("textModeTransferRestored"), true);
    // Two reports meet in this object: `d` tells how the entries were recovered, `p` what the
    // package's rules then changed. After a plain repair neither is reported.
    if (r.deep) {
        const recovery::DeepReport& d = r.deepReport;
        const recovery::PackageReport& p = r.packageReport;
        QJsonArray entries;
        for (const auto& e : d.entries) {
            QJsonObject entry;
            entry.insert(QStringLiteral("path"), QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')));
            entry.insert(QStringLiteral("status"), recovery::EntryStatusName(e.status));
            entry.insert(QStringLiteral("fromCentralDirectory"), e.fromCentralDirectory);
            if (!e.descriptor.isEmpty())
                entry.insert(QStringLiteral("descriptor"), e.descriptor);
            // An ordinary entry stays short: one candidate or no corrected bits is the usual case
            // and gets no key.
            if (e.candidates > 1)
                entry.insert(QStringLiteral("candidates"), e.candidates);
            if (e.correctedBits > 0)
                entry.insert(QStringLiteral("corrected"), e.correctedBits);
            // Sizes help only when a part of the entry came back and the full size is known. With
            // 1000 bytes expected and 600 decoded both numbers are written; with an expected size
            // of 0 neither is.
            if (e.status == recovery::EntryStatus::Partial && e.expectedSize > 0) {
                entry.insert(QStringLiteral("expectedSize"), qint64(e.expectedSize));
                entry.insert(QStringLiteral("decodedSize"), qint64(e.decodedSize));
            }
            // The gap is told only together with the tail that was read after it; without a tail
            // nothing was resumed, and both keys are left out.
            if (e.resumedTail > 0) {
                entry.insert(QStringLiteral("resumedGap"), qint64(e.resumedGap));
                entry.insert(QStringLiteral("resumedTail"), qint64(e.resumedTail));
            }
            entries.append(entry);
        }
        QJsonObject deep;
        deep.insert(QStringLiteral("entries"), entries);
        deep.insert(QStringLiteral("verified"), d.Count(recovery::EntryStatus::Verified));
        deep.insert(QStringLiteral("unverifiable"), d.Count(recovery::EntryStatus::Unverifiable));
        deep.insert(QStringLiteral("partial"), d.Count(recovery::EntryStatus::Partial));
        deep.insert(QStringLiteral("lost"), d.Count(recovery::EntryStatus::Lost));
        deep.insert(QStringLiteral("fromCentralDirectory"), d.fromCentralDirectory);
        deep.insert(QStringLiteral("duplicatesResolved"), d.duplicatesResolved);
        deep.insert(QStringLiteral("correctedBits"), d.correctedBits);
        deep.insert(QStringLiteral("correctedEntries"), d.correctedEntries);
        deep.insert(QStringLiteral("contentSalvaged"), p.contentSalvaged);
        deep.insert(QStringLiteral("manifestRebuilt"), p.manifestRebuilt);
        deep.insert(QStringLiteral("mimetypeRestored"), p.mimetypeRestored);
        deep.insert(QStringLiteral("manifestEntriesAdded"), p.manifestEntriesAdded);
        deep.insert(QStringLiteral("manifestEntriesRemoved"), p.manifestEntriesRemoved);
        deep.insert(QStringLiteral("appendedPartsLeftOut"), d.foreignLeftOut);
        deep.insert(QStringLiteral("partsMovedToTheRoot"), d.partsMovedToTheRoot);
        deep.insert(QStringLiteral("partsClosed"), p.partsClosed);
        deep.insert(QStringLiteral("partsLeftOut"), p.partsLeftOut);
        deep.insert(QStringLiteral("partsResumed"), p.partsResumed);
        deep.insert(QStringLiteral("referencesDropped"), p.referencesDropped);
        deep.insert(QStringLiteral("protectedPartsKept"), p.protectedPartsKept);
        deep.insert(QStringLiteral("protectedPartsLeftOut"), p.protectedPartsLeftOut);
        deep.insert(QStringLiteral("protectedKeysLost"), p.protectedKeysLost);
        deep.insert(QStringLiteral("protectedPartsUndecryptable"), p.protectedPartsUndecryptable);
        deep.insert(QStringLiteral("password"), PasswordJson(p.password));
        deep.insert(QStringLiteral("protectedPartsDecrypted"), p.protectedPartsDecrypted);
        // The cause of the cut has a meaning only when parts were left undecrypted. Anything other
        // than Stopped is reported as "over-budget", so a new cause needs its own word here.
        if (p.protectedPartsNotDecrypted > 0) {
            deep.insert(QStringLiteral("protectedPartsNotDecrypted"), p.protectedPartsNotDecrypted);
            deep.insert(QStringLiteral("decryptionCut"),
                p.decryptionCut == recovery::DecryptionCut::Stopped ? QStringLiteral("stopped")
                                                                    : QStringLiteral("over-budget"));
        }
        if (!p.protectionUnsupported.isEmpty())
            deep.insert(QStringLiteral("protectionUnsupported"), p.protectionUnsupported);
        // The two forms differ: an Office Open XML package gives `family` and `kind`, any other
        // one the media type with its evidence. `packageFamily` below tells a reader which form to
        // expect.
        deep.insert(QStringLiteral("documentType"),
            p.family == recovery::PackageFamily::OfficeOpenXml ? OfficeOpenXmlTypeJson(d)
                                                               : DocumentTypeJson(p.documentType));
        deep.insert(QStringLiteral("packageFamily"), recovery::PackageFamilyName(p.family));
        deep.insert(QStringLiteral("contentTypesRebuilt"), p.contentTypesRebuilt);
        deep.insert(QStringLiteral("relationshipsRemoved"), p.officeOpenXmlFixes.relationshipsRemoved);
        deep.insert(QStringLiteral("referencesRemoved"), p.officeOpenXmlFixes.referencesRemoved);
        deep.insert(QStringLiteral("contentTypesAdded"), p.officeOpenXmlFixes.contentTypesAdded);
        deep.insert(QStringLiteral("contentTypeOverridesRemoved"), p.officeOpenXmlFixes.overridesRemoved);
        deep.insert(QStringLiteral("rootRelationshipsRebuilt"), p.rootRelationshipsRebuilt);
        deep.insert(QStringLiteral("linksRemoved"), p.officeOpenXmlFixes.linksRemoved);
        // A lost workbook or presentation part made anew: over how many sheets or slides.
        if (p.officeOpenXmlStandIns.workbookSheets >= 0)
            deep.insert(QStringLiteral("workbookMadeAnewSheets"), p.officeOpenXmlStandIns.workbookSheets);
        // Zero is a real count here and is reported; only a negative number means that the part
        // was not made anew.
        if (p.officeOpenXmlStandIns.presentationSlides >= 0)
            deep.insert(QStringLiteral("presentationMadeAnewSlides"), p.officeOpenXmlStandIns.presentationSlides);
        deep.insert(QStringLiteral("emptySheetAdded"), p.officeOpenXmlStandIns.emptySheetAdded);
        o.insert(QStringLiteral("deep"), deep);
    }
    return o;
}

} // namespace jobs

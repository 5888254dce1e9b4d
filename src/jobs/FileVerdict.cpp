/*
 * Turns what a repair recorded in its FileReport into a FileVerdict: a kind, lists of losses and
 * mends, and one summary sentence. DecideVerdict() first settles the files nothing was written
 * for, then lets DeepLosses() or PlainLosses() and after them XmlPartLosses() append to the same
 * verdict. The kind follows from which of the two lists ended up with entries. The phrases are
 * joined with "; " in the order they were added, so a phrase added here needs no capital and no
 * full stop, and moving a step reorders the sentence. XmlPartLosses() has to run late because it
 * can take back the mainContentKept that the earlier step set.
 */
#include "jobs/FileVerdict.h"

#include "jobs/FileReport.h"
#include "jobs/XmlPartTexts.h"

#include <QDir>

#include <algorithm>

namespace jobs {

namespace {
    // The check for an empty text is needed because index 0 does not exist in one. Only the first
    // character changes: "text document" becomes "Text document".
    QString Capitalised(QString text)
    {
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        return text;
    }

    // Exactly 1 takes the singular; 0 and all other counts take the plural. The number is put in
    // front here, so the phrases passed in must not hold one.
    QString Plural(int n, const QString& one, const QString& many)
    {
        return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
    }

    // Judged by the folder alone, not by the extension: "Pictures/a.bin" counts as a picture,
    // while "word/media/image1.png" does not and ends up among the other parts in DeepLosses().
    bool IsPicture(const QString& entryPath)
    {
        // Entry paths are held with the platform's separator, so they are brought to "/" before
        // they are compared with package names; where the separator is "/" already this changes
        // nothing.
        const QString path = QString(entryPath).replace(QDir::separator(), QLatin1Char('/'));
        return path.startsWith(QLatin1String("Pictures/")) || path.startsWith(QLatin1String("Thumbnails/"));
    }

    // Parts whose loss the repair makes good by itself: mimetype and the manifest are restored.
    bool IsRestoredByTheRepair(const QString& entryPath)
    {
        const QString path = QString(entryPath).replace(QDir::separator(), QLatin1Char('/'));
        // content.xml is in the list for a different reason than the other two: DeepLosses() has
        // reported it from contentTemplate and contentSalvaged before it walks the entries, and
        // counting it there as well would name one loss twice.
        return path == QLatin1String("mimetype") || path == QLatin1String("META-INF/manifest.xml")
            || path == QLatin1String("content.xml");
    }

    // The ranges are half-open: one from 512 to 1024 adds 512 bytes. They are summed as they
    // stand, so overlapping ranges would count their common bytes twice.
    QString BytesUnread(const FileReport& report)
    {
        quint64 bytes = 0;
        for (const auto& range : report.unreadable)
            bytes += range.end - range.begin;
        return Plural(int(bytes), QStringLiteral("byte could not be read from the disk"),
            QStringLiteral("bytes could not be read from the disk"));
    }

    // An Office Open XML package's main parts, by what they are to a person: "the document's text",
    // "sheet 2", "slide 7"; empty for any other part.
    QString OfficeOpenXmlPartName(const QString& entryPath)
    {
        // The names compared are exact and case-sensitive. DeepLosses() compares the returned
        // phrases again to tell the parts apart, so a changed wording has to be changed there and
        // in StandInText() too.
        const QString path = QString(entryPath).replace(QDir::separator(), QLatin1Char('/'));
        if (path == QLatin1String("word/document.xml"))
            return QStringLiteral("the document's text");
        if (path == QLatin1String("xl/workbook.xml"))
            return QStringLiteral("the workbook's list of sheets");
        if (path == QLatin1String("ppt/presentation.xml"))
            return QStringLiteral("the presentation's list of slides");
        for (const auto& [folder, word] : { std::pair { QLatin1String("xl/worksheets/sheet"), QLatin1String("sheet ") },
                 std::pair { QLatin1String("ppt/slides/slide"), QLatin1String("slide ") } }) {
            if (path.startsWith(folder) && path.endsWith(QLatin1String(".xml"))) {
                // The 4 is the length of ".xml". For "xl/worksheets/sheet12.xml" the path has 25
                // characters and the prefix 19, which leaves 2: "12".
                const QString number = path.mid(folder.size(), path.size() - folder.size() - 4);
                bool isNumber = false;
                // The conversion serves as a test only; its value is dropped and the digits are
                // used as written. "sheet.xml" leaves an empty text and "sheet1_old.xml" leaves
                // "1_old", and both fail it, so those parts get no name.
                number.toInt(&isNumber);
                if (isNumber)
                    return word + number;
            }
        }
        return {};
    }

    // How much of a cut part is kept, in percent of the size its header gave; -1 when no size was
    // given.
    int KeptPercent(const recovery::DeepEntryReport& e)
    {
        // A size of 0 has to leave here, as it is the divisor below.
        if (e.status != recovery::EntryStatus::Partial || e.expectedSize == 0)
            return -1;
        // What was decoded and what was picked up again after the damage can together exceed the
        // header's size, so the sum is held to it.
        const quint64 kept = std::min(e.expectedSize, e.decodedSize + e.resumedTail);
        // Capped at 99 because a cut part must not be called whole. With 2000 bytes expected, 200
        // decoded and 40 resumed, 240 * 100 / 2000 gives 12.
        return int(std::min<quint64>(99, kept * 100 / e.expectedSize));
    }

    // ", and about 12% of it is kept" for a cut part, or empty.
    QString KeptShare(const recovery::DeepEntryReport& e)
    {
        const int percent = KeptPercent(e);
        if (percent < 0)
            return {};
        // The division rounds down, so 0 does not mean that nothing is there: 5 bytes kept of 1000
        // come out as 0 percent.
        return percent == 0 ? QStringLiteral(", and hardly any of it is kept")
                            : QStringLiteral(", and about %1% of it is kept").arg(percent);
    }

    // What stands in for a lost list of sheets or slides.
    QString StandInText(const recovery::OfficeOpenXmlStandIns& standIns, const QString& named)
    {
        // A negative count adds nothing to the sentence. For the workbook, 0 is worded as the one
        // empty sheet it opens with, and 3 gives ", and was made anew from the 3 sheets that
        // survived".
        if (named == QLatin1String("the workbook's list of sheets") && standIns.workbookSheets >= 0)
            return standIns.workbookSheets == 0
                ? QStringLiteral(", and so was every sheet: it opens with one empty sheet")
                : QStringLiteral(", and was made anew from the %1")
                      .arg(Plural(standIns.workbookSheets, QStringLiteral("sheet that survived"),
                          QStringLiteral("sheets that survived")));
        if (named == QLatin1String("the presentation's list of slides") && standIns.presentationSlides >= 0)
            return QStringLiteral(", and was made anew from the %1")
                .arg(Plural(standIns.presentationSlides, QStringLiteral("slide that survived"),
                    QStringLiteral("slides that survived")));
        return {};
    }

    // A protected package whose manifest, the one list of its parts' keys, was lost.
    QString KeysLostSentence(const recovery::PackageReport& p)
    {
        // The count picks between two whole sentences, as "its", "part" and "key" all change with
        // it. The ending tells whether the document opens empty, which is why DeepLosses() leaves
        // out its own phrase for that when the keys are lost.
        const int n = p.protectedPartsUndecryptable;
        return (n == 1 ? QStringLiteral("its password-protected part cannot be decrypted by anyone, with or without "
                                        "the password, because the list that holds its key was lost: it was left out")
                       : QStringLiteral(
                           "its %1 password-protected parts cannot be decrypted by anyone, with or without "
                           "the password, because the list that holds their keys was lost: they were "
                           "left out")
                             .arg(n))
            + (p.contentTemplate ? QStringLiteral(", so it opens empty")
                                 : QStringLiteral(", and it opens with the parts that were not protected"));
    }

    // Takes a path written with "/" and turns it into the platform's form to match the entries.
    // The result points into d.entries, so it is valid while that list is unchanged; it is null
    // when no entry has the name.
    const recovery::DeepEntryReport* EntryNamed(const recovery::DeepReport& d, const QString& path)
    {
        const QString native = QString(path).replace(QLatin1Char('/'), QDir::separator());
        const auto it = std::find_if(d.entries.begin(), d.entries.end(),
            [&native](const recovery::DeepEntryReport& e) { return e.entryPath == native; });
        return it == d.entries.end() ? nullptr : &*it;
    }

    // Adds the losses from the widest to the narrowest: the content as a whole, the named main
    // parts, the counts of pictures and other parts, then protected parts, dropped references and
    // refused names. It adds nothing to the mends.
    void DeepLosses(const FileReport& report, FileVerdict& verdict)
    {
        const recovery::DeepReport& d = report.deepReport;
        const recovery::PackageReport& p = report.packageReport;
        // Protected parts no one can decrypt say themselves why the document opens empty.
        if (p.contentTemplate && !p.protectedKeysLost)
            verdict.losses << QStringLiteral("its content could not be recovered, so it opens empty");
        else if (p.contentSalvaged) {
            const recovery::DeepEntryReport* content = EntryNamed(d, QStringLiteral("content.xml"));
            // Without an entry for content.xml, or with one that is not partial, the share is -1.
            // The test below is for more than 0, so a share of 0 is left out of the sentence too.
            const int percent = content ? KeptPercent(*content) : -1;
            verdict.losses << QStringLiteral("its content was cut, and only the part before the damage is kept")
                    + (percent > 0 ? QStringLiteral(" (about %1% of it)").arg(percent) : QString());
        }
        // The starting value, which stands unless the loop below meets the main part of an Office
        // Open XML package and sets it anew from that part's status.
        verdict.mainContentKept = p.contentKept || p.contentSalvaged;
        int pictures = 0;
        int parts = 0;
        const bool officeOpenXml = p.family == recovery::PackageFamily::OfficeOpenXml;
        QStringList mainParts; // an Office Open XML document's own, named
        for (const recovery::DeepEntryReport& e : d.entries) {
            const QString named = officeOpenXml ? OfficeOpenXmlPartName(e.entryPath) : QString();
            // A text that was cut still counts as kept; only a lost one does not.
            if (named == QLatin1String("the document's text"))
                verdict.mainContentKept = e.status != recovery::EntryStatus::Lost;
            // A list made anew keeps what survived of the sheets or slides.
            if (named == QLatin1String("the workbook's list of sheets"))
                verdict.mainContentKept
                    = e.status != recovery::EntryStatus::Lost || p.officeOpenXmlStandIns.workbookSheets > 0;
            // The test is for more than 0: a new list made from no surviving slide at all has
            // nothing of the presentation in it. The single sheets and slides, "sheet 2" or "slide
            // 7", do not change mainContentKept.
            if (named == QLatin1String("the presentation's list of slides"))
                verdict.mainContentKept
                    = e.status != recovery::EntryStatus::Lost || p.officeOpenXmlStandIns.presentationSlides > 0;
            // The exemption is for the other families. In an Office Open XML package an entry of
            // such a name is counted like every other damaged part.
            if (!officeOpenXml && IsRestoredByTheRepair(e.entryPath))
                continue;
            const bool lost = e.status == recovery::EntryStatus::Lost;
            const bool damaged = e.status == recovery::EntryStatus::Partial;
            if (!lost && !damaged)
                continue;
            // Three ways out: a named part gets a phrase of its own, a named part lost while a
            // template stands in is passed over, and a part without a name only raises one of the
            // two counts. A named part that was cut is still reported when a template is in use.
            if (!named.isEmpty() && !(lost && p.contentTemplate)) // said as opening empty
                mainParts << named
                        + (lost ? QStringLiteral(" was lost") + StandInText(p.officeOpenXmlStandIns, named)
                                : QStringLiteral(" was cut by the damage") + KeptShare(e));
            else if (!named.isEmpty())
                continue;
            else
                ++(IsPicture(e.entryPath) ? pictures : parts);
        }
        // Added after the loop, so the named parts come before the counts, in the order of the
        // entries.
        verdict.losses << mainParts;
        // A cut part made well-formed or left out is a damaged part as well; count it once.
        if (pictures > 0)
            verdict.losses << Plural(pictures, QStringLiteral("picture could not be recovered whole"),
                QStringLiteral("pictures could not be recovered whole"));
        if (parts > 0)
            verdict.losses << Plural(parts, QStringLiteral("other part was damaged and is missing or cut"),
                QStringLiteral("other parts were damaged and are missing or cut"));
        // The first branch that fits gives the one explanation for the protected parts, so the
        // order matters: lost keys rule out any password, parts given up before decryption come
        // next, then a wrong password, then an unsupported protection. The last branch points to
        // the password and is therefore skipped when one was already accepted.
        if (p.protectedKeysLost)
            verdict.losses << KeysLostSentence(p);
        else if (p.protectedPartsNotDecrypted > 0)
            verdict.losses << Plural(p.protectedPartsNotDecrypted,
                                  QStringLiteral("damaged password-protected part was left out"),
                                  QStringLiteral("damaged password-protected parts were left out"))
                    + (p.decryptionCut == recovery::DecryptionCut::Stopped
                            ? QStringLiteral(" undecrypted, because the repair was stopped")
                            : QStringLiteral(" undecrypted, because working out their keys from the password would "
                                             "take too long"));
        else if (p.password == recovery::PasswordOutcome::Wrong)
            verdict.losses << QStringLiteral("the password given does not open this document")
                    + (p.protectedPartsLeftOut > 0
                            ? QStringLiteral(", so its damaged password-protected parts were left out")
                            : QStringLiteral(", so its damaged password-protected parts were not repaired"));
        else if (p.protectedPartsLeftOut > 0 && !p.protectionUnsupported.isEmpty())
            verdict.losses << QStringLiteral("damaged password-protected parts were left out (they are protected in a "
                                             "way this program cannot decrypt)");
        else if (p.protectedPartsLeftOut > 0 && p.password != recovery::PasswordOutcome::Accepted)
            verdict.losses << QStringLiteral("damaged password-protected parts were left out (its password can repair "
                                             "them)");
        // Outside the chain above, so it is added whatever was said of the password.
        if (p.referencesDropped > 0)
            verdict.losses << Plural(p.referencesDropped,
                QStringLiteral("picture or object the document showed is lost"),
                QStringLiteral("pictures or objects the document showed are lost"));
        if (!d.refused.empty())
            verdict.losses << Plural(int(d.refused.size()), QStringLiteral("part with an unsafe name was left out"),
                QStringLiteral("parts with unsafe names were left out"));
    }

    // Goes by the word the plain repair left in contentXml: "restored" is a loss, and "kept" alone
    // makes mainContentKept true. Any other value adds no loss but leaves it false.
    void PlainLosses(const FileReport& report, FileVerdict& verdict)
    {
        if (report.contentXml == QLatin1String("restored"))
            verdict.losses << QStringLiteral("its content could not be recovered, so an empty formula stands in "
                                             "its place");
        verdict.mainContentKept = report.contentXml == QLatin1String("kept");
        // The parts the scan passed over (names too long to write) are not written either.
        const int failed = std::max(report.entriesFailed, int(report.entriesNotWritten.size()));
        // The larger of the two figures is used and not their sum, as one part can be in both: 2
        // failed and 3 not written are told as 3, not 5.
        if (failed > 0)
            verdict.losses << Plural(
                failed, QStringLiteral("part could not be recovered"), QStringLiteral("parts could not be recovered"));
    }

    // The XML parts that did not parse: a part mended with nothing lost but the offending bytes is
    // a mend; one that lost content, or could not be mended or checked, is a loss.
    void XmlPartLosses(const FileReport& report, FileVerdict& verdict)
    {
        for (const document::PartFindings& part : report.xmlParts.parts) {
            const QString sentence = texts::XmlPartSentence(part);
            if (part.LostContent())
                verdict.losses << sentence;
            else
                verdict.mends << sentence;
            // A content.xml can be recovered whole from the package and still fail to parse. Once
            // an empty one replaces it, the text is gone, whatever the loss step before this one
            // concluded.
            if (part.part == QLatin1String("content.xml") && part.outcome == document::PartOutcome::ReplacedByEmpty)
                verdict.mainContentKept = false;
        }
    }

    // Names the first cause that applies, in the order of the work: the scan, then the work
    // folder, then what was found. A scan result of 1 means that the scan itself succeeded.
    QString NotRepairedReason(const FileReport& report)
    {
        // The stop is asked about before the scan error, so a file that was interrupted is not
        // described as unreadable.
        if (report.scanResult != 1 && report.scanEnd == recovery::ScanEnd::Stopped)
            return QStringLiteral("the repair was stopped");
        if (report.scanResult != 1)
            return report.scanError.isEmpty() ? QStringLiteral("the file could not be read")
                                              : QStringLiteral("the file could not be read (%1)").arg(report.scanError);
        if (!report.workFolderError.isEmpty())
            return QStringLiteral("this computer could not store the recovered parts (%1)").arg(report.workFolderError);
        // Also the answer when the scan and the work folder were fine but no entry was written.
        return QStringLiteral("nothing of a document was found in it");
    }
}

// The switch has no default label, so a compiler can warn when a new kind is not handled.
// NotRepaired leaves the switch for the last return, which also serves a value outside the enum.
QString VerdictName(VerdictKind kind)
{
    switch (kind) {
    case VerdictKind::Repaired:
        return QStringLiteral("Repaired");
    case VerdictKind::RepairedNotVerified:
        return QStringLiteral("Repaired (not verified)");
    case VerdictKind::RepairedWithLosses:
        return QStringLiteral("Repaired with losses");
    case VerdictKind::NotRepaired:
        break;
    }
    return QStringLiteral("Not repaired");
}

// Built like VerdictName(), and a new kind needs an entry in both. The keys are fixed words, kept
// apart from the names so that a name can be reworded without changing the report.
QString VerdictKey(VerdictKind kind)
{
    switch (kind) {
    case VerdictKind::Repaired:
        return QStringLiteral("repaired");
    case VerdictKind::RepairedNotVerified:
        return QStringLiteral("repaired-not-verified");
    case VerdictKind::RepairedWithLosses:
        return QStringLiteral("repaired-with-losses");
    case VerdictKind::NotRepaired:
        break;
    }
    return QStringLiteral("not-repaired");
}

// Depends on the report alone, so it also serves files that were never started, as
// LogRepairStopped() does with a report that has little more than its scanEnd filled in.
FileVerdict DecideVerdict(const FileReport& report)
{
    FileVerdict verdict;
    // One of these four is enough. Leaving here keeps both lists empty and mainContentKept false,
    // so a file that was not repaired has a reason but no losses.
    if (report.scanResult != 1 || !report.workFolderError.isEmpty() || report.nothingRecovered
        || report.entriesWritten == 0) {
        verdict.kind = VerdictKind::NotRepaired;
        verdict.reason = NotRepairedReason(report);
        verdict.summary = QStringLiteral("Not repaired: ") + verdict.reason + QLatin1Char('.');
        return verdict;
    }
    if (report.deep)
        DeepLosses(report, verdict);
    else
        PlainLosses(report, verdict);
    // The loss steps add no mends, so this sentence leads them, ahead of the moved parts and the
    // XML parts.
    if (report.textModeRestored)
        verdict.mends.prepend(texts::TextModeRestoredSentence());
    if (report.deep && report.deepReport.partsMovedToTheRoot)
        verdict.mends << QStringLiteral(
            "its parts lay one folder down, as when a document is zipped again by hand: put back where they belong");
    XmlPartLosses(report, verdict);
    if (!report.unreadable.empty())
        verdict.losses << BytesUnread(report);

    // The package family and document type are looked at for a deep repair only; a plain one is
    // just called "Document".
    const QString what = !report.deep ? QStringLiteral("Document")
        : report.packageReport.family == recovery::PackageFamily::OfficeOpenXml
        ? QStringLiteral("Office Open XML document")
        : report.packageReport.family == recovery::PackageFamily::Other
        ? QStringLiteral("ZIP archive")
        : Capitalised(report.packageReport.documentType.type.Name());
    // A single loss decides the kind, however much was mended, and the losses are told before the
    // mends. Two lost parts of a plain archive and 512 unread bytes give "ZIP archive repaired
    // with losses: 2 other parts were damaged and are missing or cut; 512 bytes could not be read
    // from the disk."
    if (!verdict.losses.isEmpty()) {
        verdict.kind = VerdictKind::RepairedWithLosses;
        verdict.summary = what + QStringLiteral(" repaired with losses: ")
            + (verdict.losses + verdict.mends).join(QStringLiteral("; ")) + QLatin1Char('.');
    } else if (!verdict.mends.isEmpty()) {
        verdict.kind = VerdictKind::Repaired;
        verdict.summary
            = what + QStringLiteral(" repaired: ") + verdict.mends.join(QStringLiteral("; ")) + QLatin1Char('.');
    } else if (report.deep) {
        verdict.kind = VerdictKind::Repaired;
        verdict.summary = what + QStringLiteral(" repaired: every part was recovered and checked.");
    } else {
        // Reached by a plain repair with neither a loss nor a mend; one with a mend has already
        // been called Repaired above.
        verdict.kind = VerdictKind::RepairedNotVerified;
        verdict.summary = what + QStringLiteral(" repaired: its parts were taken as found, without checking them.");
    }
    return verdict;
}

} // namespace jobs

/*
 * Goes through the XML parts of an extracted document, checks each with the parser and, when asked
 * to, repairs or replaces those that fail. CheckXmlParts and MendXmlParts share one walk,
 * EachXmlPart, and differ only in the handler it calls for a part that does not parse. The
 * manifest comes first, because it decides which other parts are encrypted and have to be passed
 * over. A failed write is kept in the report's writeError and ends the walk before the next part.
 */
#include "document/XmlParts.h"

#include "document/EmptyContent.h"
#include "document/OfficeOpenXmlParts.h"
#include "document/ProtectedParts.h"
#include "document/XmlMender.h"
#include "recovery/EntryExtractor.h"
#include "workfolder/ExtractionTarget.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace document {

namespace {
    const QString kManifest = QStringLiteral("META-INF/manifest.xml");
    const QString kContent = QStringLiteral("content.xml");

    // Relationship parts (".rels") of Office Open XML packages are XML as well.
    bool IsXmlPart(const QString& name)
    {
        return name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)
            || name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive);
    }

    // The XML parts in the order they are looked at: the manifest first, since it tells which
    // parts are encrypted, then by name.
    QStringList XmlPartsOf(const recovery::ExtractionTarget& target)
    {
        QStringList parts;
        for (const QString& file : target.Files())
            if (IsXmlPart(file))
                parts.append(file);
        std::sort(parts.begin(), parts.end(), [](const QString& a, const QString& b) {
            // True when exactly one of the two is the manifest, which then sorts first; otherwise
            // plain name order makes the walk repeatable.
            if ((a == kManifest) != (b == kManifest))
                return a == kManifest;
            return a < b;
        });
        return parts;
    }

    bool IsEncrypted(const recovery::ProtectedParts& protectedParts, const QString& part)
    {
        // Part names use "/", while this lookup is made with the platform's separator. The copy is
        // needed because replace changes the string in place.
        return protectedParts.IsEncrypted(QString(part).replace(QLatin1Char('/'), QDir::separator()));
    }

    // Succeeds only when the output was created, written and committed. On failure writeError is
    // never left at 0: EIO stands in when no code is given, since EachXmlPart stops on a value
    // other than 0.
    bool Write(recovery::ExtractionTarget& target, const QString& name, const QByteArray& bytes, int& writeError)
    {
        int error = 0;
        std::unique_ptr<recovery::EntryOutput> out = target.Create(name, &error);
        if (out && out->Write(bytes.constData(), std::size_t(bytes.size())) && out->Commit())
            return true;
        if (out)
            error = out->ErrorCode();
        writeError = error != 0 ? error : EIO;
        return false;
    }

    // The handler receives the bytes of a part that failed the check and fills in its findings,
    // which are listed whatever it did. Parts that parse are only counted in parsed, and empty or
    // encrypted ones do not appear in the report.
    template <typename Handle> XmlPartsReport EachXmlPart(const recovery::ExtractionTarget& target, Handle&& handle)
    {
        XmlPartsReport report;
        std::optional<recovery::ProtectedParts> protectedParts;
        for (const QString& name : XmlPartsOf(target)) {
            if (report.writeError != 0)
                break;
            if (name != kManifest) {
                // Read only when the first other part comes up. By then the manifest has had its
                // turn, so when mending, this reads the mended manifest and not the broken one.
                if (!protectedParts)
                    protectedParts.emplace(target.ReadFile(kManifest, kMaxCheckedXml));
                if (IsEncrypted(*protectedParts, name))
                    continue;
            }
            PartFindings findings;
            findings.part = name;
            const qint64 size = target.FileSize(name);
            // The office suites write some parts empty (Configurations2/accelerator/current.xml)
            // and read them so: there is no document in them to parse.
            if (size == 0)
                continue;
            // Such a part is reported without being read, which keeps memory bounded.
            if (size > kMaxCheckedXml) {
                findings.outcome = PartOutcome::TooLarge;
                report.parts.push_back(std::move(findings));
                continue;
            }
            const QByteArray bytes = target.ReadFile(name, kMaxCheckedXml);
            findings.found = CheckXml(bytes);
            if (findings.found.parses) {
                ++report.parsed;
                continue;
            }
            handle(bytes, findings, report);
            report.parts.push_back(std::move(findings));
        }
        return report;
    }
}

// Mends, then lets the parser judge the result, as it may refuse things the mender does not look
// for. In that case the text is cut at the parser's error and mended once more to close what is
// open. There is one such retry; if that fails too, the caller gets nothing and has to replace the
// part.
std::optional<MendedXml> MendUntilItParses(const QByteArray& found, bool formulaContent)
{
    XmlMender::Options options;
    options.dropCutAnnotation = formulaContent;
    std::optional<MendedXml> mended = XmlMender(options).Mend(found);
    if (!mended)
        return std::nullopt;
    const XmlCheckResult check = CheckXml(mended->xml);
    if (check.parses)
        return mended;
    // The input here is the mended text, because the error's offset refers to it and not to the
    // bytes found.
    std::optional<MendedXml> cut = XmlMender(options).Mend(mended->xml.left(check.error.offset));
    if (!cut || !CheckXml(cut->xml).parses)
        return std::nullopt;
    // Only the text is taken from the second run. The mends listed stay those of the first, and
    // the whole second run counts as a single CutBack.
    mended->xml = std::move(cut->xml);
    ++mended->mendCount;
    mended->mends.push_back({ XmlFault::CutBack, check.error.line, check.error.column });
    mended->lostContent = true;
    return mended;
}

// A part that was not mended counts as lost whatever its mends say; for a mended one the kinds of
// its listed mends decide.
bool PartFindings::LostContent() const
{
    if (outcome != PartOutcome::Mended)
        return true;
    return std::any_of(mends.begin(), mends.end(), [](const XmlMend& m) { return LosesContent(m.fault); });
}

// Replaced and left-out parts pass, because the broken text is gone from the target. Any other
// outcome, such as TooLarge, or a failed write makes this false; an empty list is true.
bool XmlPartsReport::AllParse() const
{
    return writeError == 0 && std::all_of(parts.begin(), parts.end(), [](const PartFindings& p) {
        return p.outcome == PartOutcome::Mended || p.outcome == PartOutcome::ReplacedByEmpty
            || p.outcome == PartOutcome::LeftOut;
    });
}

// The empty handler leaves the findings as the walk filled them, and nothing is written.
XmlPartsReport CheckXmlParts(const recovery::ExtractionTarget& target)
{
    return EachXmlPart(target, [](const QByteArray&, PartFindings&, XmlPartsReport&) {});
}

// Tries mending first. A part beyond mending is removed, and then the main text of a Word document
// or content.xml is replaced by an empty one, while any other part stays out.
XmlPartsReport MendXmlParts(recovery::ExtractionTarget& target, recovery::DocumentKind kind)
{
    return EachXmlPart(target, [&](const QByteArray& bytes, PartFindings& findings, XmlPartsReport& report) {
        const bool content = findings.part == kContent;
        // The special treatment of a cut annotation is asked for only with content.xml of a
        // formula document; other parts keep theirs.
        if (std::optional<MendedXml> mended
            = MendUntilItParses(bytes, content && kind == recovery::DocumentKind::Formula)) {
            // The outcome is set only after a successful write, so a failure is not reported as a
            // mend.
            if (!Write(target, findings.part, mended->xml, report.writeError))
                return;
            findings.outcome = PartOutcome::Mended;
            // The list can be empty, as the mender rewrites "]]>" in text without noting it; hence
            // the test before the first entry is touched.
            findings.mends = std::move(mended->mends);
            findings.mendCount = mended->mendCount;
            // The first fault is where the office suite's parser stops: its position, exactly.
            if (!findings.mends.empty()) {
                findings.mends.front().line = findings.found.error.line;
                findings.mends.front().column = findings.found.error.column;
            }
            return;
        }
        // Done before any replacement is written, so the broken part does not stay behind when
        // none follows.
        target.Remove(findings.part);
        if (findings.part == QLatin1String("word/document.xml")) {
            if (Write(target, findings.part, recovery::OfficeOpenXmlParts::EmptyWordText(), report.writeError))
                findings.outcome = PartOutcome::ReplacedByEmpty;
            return;
        }
        if (!content) {
            findings.outcome = PartOutcome::LeftOut;
            return;
        }
        // A formula's content is restored by a helper that writes to the target itself and returns
        // an error code, 0 for success; the other kinds get a ready-made empty content.xml.
        if (kind == recovery::DocumentKind::Formula) {
            const int error = recovery::RestoreContentXml(target);
            if (error != 0)
                report.writeError = error;
        } else if (!Write(target, kContent, recovery::EmptyContentXml(kind), report.writeError)) {
            return;
        }
        findings.outcome = PartOutcome::ReplacedByEmpty;
    });
}

} // namespace document

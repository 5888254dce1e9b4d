#pragma once

#include <QString>
#include <QStringList>

namespace jobs {

struct FileReport;

// What a repair came to for one file, in the words of the person who brought it.
enum class VerdictKind {
    Repaired, // everything recovered, verified where a CRC-32 exists
    RepairedNotVerified, // the plain repair wrote every entry as found; nothing was checked
    RepairedWithLosses, // it opens, and what was lost is named
    NotRepaired, // nothing repaired, and why
};

struct FileVerdict {
    VerdictKind kind = VerdictKind::NotRepaired;
    QStringList losses; // what was lost, each in a few plain words
    QStringList mends; // broken XML mended with nothing lost but the offending bytes, a sentence per part
    bool mainContentKept = false; // the document's text, cells, slides or formula (all or in part)
    QString reason; // why not repaired
    QString summary; // one sentence for the log, the report and the window
};

// "Repaired", "Repaired (not verified)", "Repaired with losses" or "Not repaired".
QString VerdictName(VerdictKind kind);
// The same in the report's words: "repaired", "repaired-not-verified", "repaired-with-losses",
// "not-repaired".
QString VerdictKey(VerdictKind kind);

// Decides the verdict of a repair from its outcome (never from the log's texts), for both front ends.
FileVerdict DecideVerdict(const FileReport& report);

} // namespace jobs

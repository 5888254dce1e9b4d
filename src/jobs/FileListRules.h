#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace jobs {

// The file list's rules without its widget: which chosen, dropped or given names go in, when a
// choice replaces the whole list, which work folders go when lines are removed, and the two facts
// about the list that decide whether Repair/Remove and the Save group are offered. The list itself
// stays in the window; these functions get its lines. Interface thread only (the job controller
// owns the one instance).
class FileListRules {
public:
    // True when two list texts name the same file: exact on a case-sensitive file system; on
    // Windows the letters A to Z match either case, as the file system does.
    static bool SamePath(const QString& a, const QString& b);
    static bool IsListed(const QStringList& lines, const QString& path);

    // One chosen name, in the order chosen; a duplicate is refused with a notice.
    struct Choice {
        QString name;
        bool duplicate = false;
        bool operator==(const Choice&) const = default;
    };
    struct ChosenFiles {
        bool replaceList = false; // a repair ran since the last choice: the list is emptied first
        std::vector<Choice> choices;
    };
    // A confirmed Select files with `chosen` over a list holding `lines`: takes the replacement
    // flag, tests each name against the list as it grows, and offers Repair/Remove when a name was
    // chosen.
    ChosenFiles TakeChosenFiles(const QStringList& lines, const QStringList& chosen);
    // Files handed over by a second start while the list holds repaired files: they go in beside
    // them (never replacing the list, whose repaired work may not be saved yet), each tested
    // against the list; a later Select files still replaces the list as before.
    ChosenFiles TakeFilesBeside(const QStringList& lines, const QStringList& chosen);

    // The names of a drop, the command line or a hand-over that go in, in their order, and those
    // that do not (documents of no kind this program repairs), to be said.
    struct TakenFiles {
        QStringList taken;
        QStringList refused;
    };
    // A drop: every name containing ".odf" (or the dot and suffix of another document type,
    // jobs/DocumentTypes.h) goes in, with no duplicate test; names trimmed.
    static TakenFiles DroppedFiles(const QStringList& names);
    // The files given on the command line or handed over by a second start: names ending in a
    // document suffix (any case) go in; both lists made absolute, with native separators.
    static TakenFiles CommandLineFiles(const QStringList& paths);

    // Remove files: the work folder of each selected line (ascending line numbers) as it is looked
    // up when its line goes, that is after the removed lines above it have moved it up.
    static QStringList WorkFoldersOfRemovedLines(const QStringList& lines, const QList<int>& selected);
    // The list became empty: Repair/Remove and the Save group are no longer offered.
    void ListEmptied();

    // A repair started: the next confirmed Select files replaces the list.
    void RepairStarted() { m_replacementPending = true; }
    bool ReplacementPending() const { return m_replacementPending; }
    // A job ended: Repair/Remove and the Save group are offered.
    void JobEnded();

    bool RepairRemoveOffered() const { return m_repairRemoveOffered; }
    bool SaveGroupOffered() const { return m_saveGroupOffered; }

private:
    static std::vector<Choice> Choose(QStringList listed, const QStringList& chosen);

    bool m_replacementPending = false;
    bool m_repairRemoveOffered = false;
    bool m_saveGroupOffered = false;
};

} // namespace jobs

/*
 * Decides which names enter the file list and what the list's state allows next. Names from a
 * choice or a hand-over beside repaired files run through Choose, IsListed and SamePath, so each
 * carries a duplicate mark; DroppedFiles and CommandLineFiles only sort names into taken and
 * refused by their suffix. A started repair arms one flag, which the next TakeChosenFiles uses up,
 * and the two offers follow the list being emptied and jobs ending.
 */
#include "jobs/FileListRules.h"

#include "jobs/DocumentTypes.h"
#include "workfolder/WorkFolders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace jobs {

bool FileListRules::SamePath(const QString& a, const QString& b)
{
#ifdef Q_OS_WIN
    // The file system ignores the case of A to Z; other characters must match exactly.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
#else
    // Two paths that differ only in case are two different files here.
    return a == b;
#endif
}

bool FileListRules::IsListed(const QStringList& lines, const QString& path)
{
    return std::any_of(lines.cbegin(), lines.cend(), [&path](const QString& line) { return SamePath(line, path); });
}

// `listed` comes by value, so it can grow here while the caller's lines stay as they are.
std::vector<FileListRules::Choice> FileListRules::Choose(QStringList listed, const QStringList& chosen)
{
    // Each name is tested against the list as it grows, so a name chosen twice is refused once.
    std::vector<Choice> choices;
    for (const QString& name : chosen) {
        const bool duplicate = IsListed(listed, name);
        if (!duplicate)
            listed.append(name);
        choices.push_back({ name, duplicate });
    }
    return choices;
}

FileListRules::ChosenFiles FileListRules::TakeChosenFiles(const QStringList& lines, const QStringList& chosen)
{
    ChosenFiles result;
    // Read before it is cleared: one repair makes one choice replace the list, and an empty choice
    // uses the flag up too.
    result.replaceList = m_replacementPending;
    m_replacementPending = false;
    // A list about to be emptied must not refuse its own files, so the names are then tested only
    // against each other.
    result.choices = Choose(result.replaceList ? QStringList() : lines, chosen);
    if (!chosen.isEmpty())
        m_repairRemoveOffered = true;
    return result;
}

FileListRules::ChosenFiles FileListRules::TakeFilesBeside(const QStringList& lines, const QStringList& chosen)
{
    ChosenFiles result;
    result.choices = Choose(lines, chosen);
    if (!chosen.isEmpty())
        m_repairRemoveOffered = true;
    return result;
}

FileListRules::TakenFiles FileListRules::DroppedFiles(const QStringList& names)
{
    TakenFiles files;
    const QStringList suffixes = documents::Suffixes();
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        // The dot and suffix anywhere in the name, in this case only, as for formula files.
        const bool taken = std::any_of(suffixes.cbegin(), suffixes.cend(),
            [&trimmed](const QString& suffix) { return trimmed.contains(QLatin1Char('.') + suffix); });
        (taken ? files.taken : files.refused).append(trimmed);
    }
    return files;
}

FileListRules::TakenFiles FileListRules::CommandLineFiles(const QStringList& paths)
{
    TakenFiles files;
    for (const QString& path : paths) {
        // suffix() is what follows the last dot: a.odf.bak is judged by bak here, while a drop
        // takes it for the .odf inside.
        const QFileInfo info(path);
        (documents::IsDocumentSuffix(info.suffix()) ? files.taken : files.refused)
            .append(QDir::toNativeSeparators(info.absoluteFilePath()));
    }
    return files;
}

QStringList FileListRules::WorkFoldersOfRemovedLines(const QStringList& lines, const QList<int>& selected)
{
    QStringList folders;
    int removedAbove = 0;
    for (const int line : selected) {
        if (line < 0 || line >= lines.size())
            continue;
        folders.append(recovery::MakeWorkFolderPath(lines[line], line - removedAbove));
        ++removedAbove;
    }
    return folders;
}

void FileListRules::ListEmptied()
{
    m_repairRemoveOffered = false;
    m_saveGroupOffered = false;
}

void FileListRules::JobEnded()
{
    m_repairRemoveOffered = true;
    m_saveGroupOffered = true;
}

} // namespace jobs

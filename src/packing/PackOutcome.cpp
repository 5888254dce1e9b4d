/*
 * Turns the counts and the list of a packing into the answers that the packer and the save report
 * need.
 */
#include "packing/PackOutcome.h"

#include <algorithm>

namespace recovery {

int PackOutcome::Count(PackedFile::Result result) const
{
    if (result == PackedFile::Result::Added)
        return added;
    const int listed = int(
        std::count_if(notAdded.begin(), notAdded.end(), [result](const PackedFile& f) { return f.result == result; }));
    // Files not reached need not be in the list, so they are what remains: total 10, added 6 and
    // one skipped leave 3. Listed ones still count once, as the list's size is taken off.
    if (result == PackedFile::Result::NotReached)
        return listed + total - added - int(notAdded.size());
    return listed;
}

std::vector<PackedFile> PackOutcome::NamesLeftOut() const
{
    std::vector<PackedFile> left;
    for (const PackedFile& f : notAdded)
        if (f.result == PackedFile::Result::Skipped && f.status.GetKind() == zipkit::Status::Kind::NameTooLong)
            left.push_back(f);
    return left;
}

QString PackOutcome::Reason() const
{
    if (complete)
        return QString();
    // Tested before `stopped`, so a system message wins when both are set.
    if (!systemReason.isEmpty())
        return systemReason;
    if (stopped)
        return QStringLiteral("stopped by the user");
    return QStringLiteral("%1 file(s) of the repaired document could not be read").arg(total - added);
}

} // namespace recovery

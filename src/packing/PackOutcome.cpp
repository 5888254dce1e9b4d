#include "packing/PackOutcome.h"

#include <algorithm>

namespace recovery {

int PackOutcome::Count(PackedFile::Result result) const
{
    return int(std::count_if(files.begin(), files.end(), [result](const PackedFile& f) { return f.result == result; }));
}

std::vector<PackedFile> PackOutcome::NamesLeftOut() const
{
    std::vector<PackedFile> left;
    for (const PackedFile& f : files)
        if (f.result == PackedFile::Result::Skipped && f.status.GetKind() == zipkit::Status::Kind::NameTooLong)
            left.push_back(f);
    return left;
}

QString PackOutcome::Reason() const
{
    if (complete)
        return QString();
    if (!systemReason.isEmpty())
        return systemReason;
    if (stopped)
        return QStringLiteral("stopped by the user");
    return QStringLiteral("%1 file(s) of the repaired document could not be read")
        .arg(int(files.size()) - Count(PackedFile::Result::Added));
}

} // namespace recovery

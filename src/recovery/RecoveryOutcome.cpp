/*
 * Sorts the fates of extracted entries and sums them up. FateOfWriteError separates names the work
 * folder cannot take from real write failures, and Add and FirstOurFailure use such fates to find
 * the system error that counts as our own failure.
 */
#include "recovery/RecoveryOutcome.h"

#include <algorithm>
#include <cerrno>

namespace recovery {

QString EntryFateName(EntryFate fate)
{
    switch (fate) {
    case EntryFate::Written:
        return QStringLiteral("written");
    case EntryFate::UnsafeName:
        return QStringLiteral("unsafe name");
    case EntryFate::NameTooLong:
        return QStringLiteral("name too long");
    case EntryFate::DoesNotInflate:
        return QStringLiteral("data does not inflate");
    case EntryFate::CrcMismatch:
        return QStringLiteral("CRC mismatch");
    case EntryFate::PastEnd:
        return QStringLiteral("data past the end");
    case EntryFate::Unreadable:
        return QStringLiteral("data unreadable");
    case EntryFate::NameRefused:
        return QStringLiteral("name refused by the work folder");
    case EntryFate::WriteFailed:
        return QStringLiteral("write failed");
    case EntryFate::NotReached:
        break;
    }
    return QStringLiteral("not reached");
}

// The listed codes point at the path itself, so another name might work. Others, such as ENOSPC,
// count as a failed write.
EntryFate FateOfWriteError(int systemError)
{
    switch (systemError) {
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case EEXIST:
    case ENOENT:
    case EINVAL:
    case EILSEQ:
        return EntryFate::NameRefused;
    default:
        return EntryFate::WriteFailed;
    }
}

// Totals and counts cover every entry, while the entries themselves are kept only up to kMaxKept,
// which bounds memory. The first failure's code stays; EIO replaces a missing one, because an
// ourError of 0 means no failure. The entry is moved last, after its fields have been read.
void ExtractionOutcome::Add(EntryOutcome&& entry)
{
    ++total;
    ++m_counts[std::size_t(entry.fate)];
    if (IsOurFailure(entry.fate) && ourError == 0)
        ourError = entry.systemError != 0 ? entry.systemError : EIO;
    if (entry.fate != EntryFate::Written && notWritten.size() < kMaxKept)
        notWritten.push_back(std::move(entry));
}

int ExtractionOutcome::FirstOurFailure() const
{
    if (ourError != 0)
        return ourError;
    if (contentXmlError != 0 && IsOurFailure(FateOfWriteError(contentXmlError)))
        return contentXmlError;
    return 0;
}

} // namespace recovery

#pragma once

#include "zipkit/Status.h"

#include <QString>

#include <vector>

namespace recovery {

// What became of one file of a work folder in a packing.
struct PackedFile {
    enum class Result {
        Added,
        Skipped, // the kit cannot store it (name too long, unreadable); the other files follow
        Failed, // writing it into the archive failed, which breaks the archive
        NotReached, // a stop request or an earlier failure came first
    };

    QString entryName;
    QString sourcePath;
    Result result = Result::NotReached;
    zipkit::Status status; // why it was not added
};

// The result of one packing.
struct PackOutcome {
    // True when the target now holds the new archive with every file of the folder but those whose
    // names the kit cannot store (NamesLeftOut()). Otherwise the target is as it was before.
    bool complete = false;
    bool stopped = false; // a stop request ended the packing early
    // The system's message when the archive itself could not be created, written or put in place.
    QString systemReason;
    int total = 0; // the files of the folder
    int added = 0;
    // The files skipped or failed, in the order of the archive. Those added or not reached are
    // only counted: a folder may hold any number of files.
    std::vector<PackedFile> notAdded;

    int Count(PackedFile::Result result) const;
    // The files left out because the kit cannot store their names.
    std::vector<PackedFile> NamesLeftOut() const;
    // Why the archive is not complete, in a few words for the save report: the system's message, or
    // how many files could not be read. Empty for a complete archive.
    QString Reason() const;
};

} // namespace recovery

#pragma once

// What both libFuzzer targets check the same way.

#include "workfolder/MemoryTarget.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <set>

namespace fuzzing {

// A failed check traps, so libFuzzer keeps the input as a crash.
inline void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "obrenta fuzz check failed: %s\n", what);
        __builtin_trap();
    }
}

// The name under which the memory target keeps a file written for `entryPath`.
inline QString TargetName(QString entryPath)
{
    entryPath.remove(QLatin1Char(':'));
    return entryPath.replace(QDir::separator(), QLatin1Char('/'));
}

inline void CheckFilesBelongTo(
    const recovery::MemoryTarget& target, const std::set<QString>& expected, const char* what)
{
    for (const QString& name : target.Files()) {
        const bool known = expected.count(name) > 0;
        if (!known)
            std::fprintf(stderr, "unexpected file %s\n", qPrintable(name));
        Check(known, what);
    }
    Check(target.PendingOutputs() == 0, "no write is left unfinished");
}

} // namespace fuzzing

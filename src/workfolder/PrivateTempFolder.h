#pragma once

#include <QString>

namespace recovery {

// The per-user private folder that holds the work root: on POSIX <temp>/obrenta-torvello-<uid>,
// created with mode 0700 and used only when it is a real folder (not a link) owned by the user
// with no access for others; otherwise a folder in the user's cache location is tried. On Windows
// the user's own temporary folder. Thread-safe.
class PrivateTempFolder {
public:
    // The folder, created when missing; empty when no private folder can be had.
    static QString Path();

    // Uses `folder` instead (the command-line program's per-run folder, tests). Empty restores
    // the default. The caller makes sure the folder is private.
    static void SetOverride(const QString& folder);

    // True when `folder` exists as a real folder owned by this user and closed to others,
    // creating it (mode 0700) when it is missing.
    static bool EnsurePrivate(const QString& folder);
};

} // namespace recovery

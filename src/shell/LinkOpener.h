#pragma once

#include <QString>

#include <functional>

namespace shell {

// The desktop's "open" action for web addresses, "mailto:" links and local files, with a result
// in the shell's manner: above 32 means opened, 32 or less is an error code of the hyperlink
// texts (2 file not found, 3 path not found, 31 no application for it). Interface thread only.
class LinkOpener {
public:
    static constexpr int kOpened = 33;
    using OpenFunction = std::function<int(const QString& target)>;

    // Opens `target` with the function in force (the desktop's unless a test replaced it).
    static int Open(const QString& target);
    static bool Succeeded(int result) { return result > 32; }

    // Replaces the open action (tests); an empty function restores the desktop's.
    static void SetOverride(OpenFunction function);

    // The desktop's open action: a local path or file: URL must exist; the rest is up to
    // QDesktopServices, whose refusal means no program takes the target.
    static int DesktopOpen(const QString& target);
};

} // namespace shell

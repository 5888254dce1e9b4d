#pragma once

namespace shell {

// The state of the Caps Lock, Num Lock and Scroll Lock keys, for the status bar's indicators.
// Interface thread only.
class LockKeyState {
public:
    enum Key { CapsLock, NumLock, ScrollLock };

    // False when the window system cannot tell (the indicator then stays dim); else *on is set.
    static bool Query(Key key, bool* on);
};

} // namespace shell

/*
 * Reads a lock key's state from the Windows key state or the X11 keyboard indicators, and returns
 * false without touching the result where neither can be asked.
 */
#include "shell/LockKeyState.h"

#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(OBRENTA_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>
#include <X11/XKBlib.h>
#endif

namespace shell {

bool LockKeyState::Query(Key key, bool* on)
{
#if defined(Q_OS_WIN)
    // The low bit of GetKeyState is the toggle; the high bit would tell whether the key is held
    // down.
    const int virtualKey = key == CapsLock ? VK_CAPITAL : key == NumLock ? VK_NUMLOCK : VK_SCROLL;
    *on = (GetKeyState(virtualKey) & 1) != 0;
    return true;
#elif defined(OBRENTA_HAVE_X11)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return false;
    // The enum value is the bit number, so NumLock (1) tests mask 2.
    unsigned int state = 0;
    if (XkbGetIndicatorState(x11->display(), XkbUseCoreKbd, &state) != Success)
        return false;
    // The core keyboard's usual indicator order: Caps Lock, Num Lock, Scroll Lock.
    *on = (state & (1u << static_cast<unsigned>(key))) != 0;
    return true;
#else
    Q_UNUSED(key);
    Q_UNUSED(on);
    return false;
#endif
}

} // namespace shell

"""Another X client holding a key grab on the root window, as a program with
global keys of its own does.

    grab_key.py KEYSYM MODIFIERS LOCKS

MODIFIERS: control, mod1 (Alt), shift, mod4 (Meta) joined by "+"; LOCKS:
"all" grabs the key with CapsLock and NumLock in every state, "numlock"
only with NumLock on. Prints "ready" once the server has taken every grab
("refused" when it has not) and holds them until standard input closes."""
import sys

from Xlib import X, XK, display, error

MODIFIERS = {"control": X.ControlMask, "mod1": X.Mod1Mask, "shift": X.ShiftMask, "mod4": X.Mod4Mask}
LOCKS = {"all": [0, X.LockMask, X.Mod2Mask, X.LockMask | X.Mod2Mask], "numlock": [X.Mod2Mask]}


def main():
    keysym, modifiers, locks = sys.argv[1:4]
    d = display.Display()
    root = d.screen().root
    code = d.keysym_to_keycode(XK.string_to_keysym(keysym))
    mask = 0
    for m in modifiers.split("+"):
        mask |= MODIFIERS[m]
    caught = error.CatchError(error.BadAccess)
    for lock in LOCKS[locks]:
        root.grab_key(code, mask | lock, True, X.GrabModeAsync, X.GrabModeAsync, onerror=caught)
    d.sync()
    print("refused" if caught.get_error() else "ready", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()

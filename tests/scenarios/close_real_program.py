#!/usr/bin/python3
"""The real program, started as a process of its own on a virtual display and
closed the way a user closes it: a close request to its window (the window
manager's WM_DELETE_WINDOW, which Wine turns into WM_CLOSE), with the worker
idle, hashing a large file, or paused in it. The program must end by itself,
with exit code 0, within a bound.

Usage: close_real_program.py PROGRAM             (the Linux program, Qt on X11)
       close_real_program.py --wine LAUNCHER win64|win32 PROGRAM.exe
Under Wine the display and the Wine prefix are the launcher's
(scripts/windows/wine-run, as scripts/test-windows sets it up), and the prefix's Documents folder is
pointed at a folder of the test's own while a case runs; on Linux the script
starts its own Xvfb.

The program is driven as a user drives it: the keyboard chooses the Documents
folder in the tree (the last entry under the tree's root, here a folder of the
test's own: HOME points into a temporary folder), selects every file, and
mouse clicks press "Next", "Start" and "Pause". Whether the worker runs or is
held is told by the read position of the large file's open handle.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WINDOW_TITLE = "Quorvil version 1.0"
HUGE_FILE = "a huge one.bin"
# Centres of the buttons in the window's client area. The tab pages start a
# little below the tab panel's top (20, 120); the buttons are 20 high, so a
# click a few pixels off still lands.
PAGE_X, PAGE_Y = 20 + 2, 120 + 28
NEXT_BUTTON = (PAGE_X + 150 + 100, PAGE_Y + 340 + 10)
START_BUTTON = (PAGE_X + 140 + 100, PAGE_Y + 315 + 10)
PAUSE_BUTTON = (PAGE_X + 40 + 45, PAGE_Y + 315 + 10)
FOLDER_TREE = (PAGE_X + 120, PAGE_Y + 10 + 260)  # low in the tree, below its entries
FILE_LIST = (PAGE_X + 245 + 60, PAGE_Y + 10 + 35)  # the first row
FILES_TAB = (20 + 60, 120 + 12)


class Failure(Exception):
    pass


def skipped(reason):
    print("SKIPPED: " + reason)
    sys.exit(0)


def run(command, env, timeout=20):
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)


def start_xvfb():
    read_end, write_end = os.pipe()
    # -noreset: by default the server starts afresh whenever its last client
    # leaves, and refuses a connection made meanwhile (the program's, say,
    # right after a look with xdotool).
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        raise Failure("Xvfb did not start")
    display = ":" + number.decode().strip()
    # Ready when a client can connect.
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    while time.monotonic() < deadline:
        connection = x11.XOpenDisplay(display.encode())
        if connection:
            x11.XCloseDisplay(connection)
            return xvfb, display
        time.sleep(0.1)
    xvfb.kill()
    raise Failure("cannot connect to Xvfb on " + display)


def send_close_request(display, window):
    """WM_DELETE_WINDOW, as a window manager sends it for the close box."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("padding", ctypes.c_long * 12)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise Failure("cannot open display " + display)
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def save_screen(display, path):
    """The whole virtual screen as a PNG, for a person to look at."""
    import struct
    import zlib
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return
    image = x11.XGetImage(connection, x11.XDefaultRootWindow(connection), 0, 0, 1024, 768, 0xFFFFFFFF, 2)
    if image and image.contents.bits_per_pixel == 32:
        shown = image.contents
        raw = ctypes.string_at(shown.data, shown.bytes_per_line * shown.height)
        rows = b"".join(b"\0" + bytes(raw[y * shown.bytes_per_line + x * 4 + c] for x in range(shown.width)
                                      for c in (2, 1, 0)) for y in range(shown.height))
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", shown.width, shown.height, 8, 2,
                                                                          0, 0, 0))
                      + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    x11.XCloseDisplay(connection)


def find_window(env, process):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise Failure("the program ended before its window showed, exit code %d" % process.returncode)
        found = run(["xdotool", "search", "--onlyvisible", "--name", "^" + WINDOW_TITLE + "$"], env)
        windows = found.stdout.split()
        if windows:
            return int(windows[-1])
        time.sleep(0.2)
    raise Failure("no window titled %r appeared" % WINDOW_TITLE)


def client_origin(env, window):
    """Where the 540 x 540 client area starts in the X window: at its corner
    on Linux (no window manager draws a frame), below the title bar and
    inside the border where Wine draws the frame itself."""
    shown = run(["xdotool", "getwindowgeometry", "--shell", str(window)], env).stdout
    size = dict(line.split("=", 1) for line in shown.split() if "=" in line)
    width, height = int(size.get("WIDTH", 540)), int(size.get("HEIGHT", 540))
    border = max(0, (width - 540) // 2)
    return border, max(0, height - 540 - border)


def click(env, window, point):
    left, top = client_origin(env, window)
    run(["xdotool", "mousemove", "--window", str(window), str(left + point[0]), str(top + point[1]), "click", "1"],
        env)
    time.sleep(0.3)


def keys(env, window, *names):
    for name in names:
        run(["xdotool", "key", "--window", str(window), name], env)
        time.sleep(0.3)


def read_positions(pids, file_name):
    """Where the program reads `file_name`: the offsets of its open handles."""
    positions = []
    for pid in pids:
        try:
            descriptors = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            continue
        for descriptor in descriptors:
            try:
                if os.path.basename(os.readlink("/proc/%d/fd/%s" % (pid, descriptor))) != file_name:
                    continue
                with open("/proc/%d/fdinfo/%s" % (pid, descriptor)) as info:
                    for line in info:
                        if line.startswith("pos:"):
                            positions.append(int(line.split()[1]))
            except (OSError, ValueError):
                pass
    return positions


def program_pids(process):
    """The program's processes: those of the session it was started in (under
    Wine the program runs in a process that the loader starts)."""
    pids = [process.pid]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[3]) == process.pid:  # the session
                        pids.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return sorted(set(pids))


def reading_moves(process, seconds):
    """Whether the program reads on in the large file over `seconds`."""
    pids = program_pids(process)
    before = read_positions(pids, HUGE_FILE)
    time.sleep(seconds)
    after = read_positions(pids, HUGE_FILE)
    if not before or not after:
        return None  # the file is not open
    return before != after


def bring_into_state(state, env, window, process):
    if state == "idle":
        return
    click(env, window, FILES_TAB)
    click(env, window, FOLDER_TREE)
    keys(env, window, "End")  # the Documents folder, the tree's last entry
    time.sleep(1.0)  # the file list reads the folder
    click(env, window, FILE_LIST)
    keys(env, window, "Home", "shift+End", "ctrl+a")  # every file: the Win32 list, then the Qt one
    click(env, window, NEXT_BUTTON)  # queues the files and shows the Tasks tab
    time.sleep(0.5)
    click(env, window, START_BUTTON)
    if not reading_moves(process, 1.0):
        raise Failure("after Start the worker does not read the large file")
    if state == "paused":
        click(env, window, PAUSE_BUTTON)
        time.sleep(0.5)  # a block already begun is finished
        if reading_moves(process, 1.5) is not False:
            raise Failure("after Pause the worker does not hold in the large file")


SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"


def point_wine_documents(wine, env, folder):
    """Makes the Wine prefix's Documents folder `folder` (a Linux path), or,
    with None, the prefix's own again. The prefix is the test build's own."""
    value = "%USERPROFILE%\\Documents" if folder is None else "Z:" + folder.replace("/", "\\")
    # Wine's start of reg.exe itself fails now and then on a loaded machine
    # ("ShellExecuteEx failed: Internal error"): a few tries before giving up.
    for attempt in range(3):
        done = run(wine + ["reg", "add", SHELL_FOLDERS, "/v", "Personal", "/t", "REG_EXPAND_SZ", "/d", value, "/f"],
                   env, 120)
        if done.returncode == 0:
            return
        time.sleep(1.0)
    raise Failure("cannot set the Documents folder in the Wine prefix: " + done.stdout + done.stderr)


def close_in_state(state, program, wine, display):
    """Gives None when done, or the reason it was skipped."""
    home = tempfile.mkdtemp(prefix="quorvil-close-")
    made = []
    pointed = False
    env = dict(os.environ, DISPLAY=display)
    try:
        if wine is None:
            documents = os.path.join(home, "Documents")
            os.makedirs(documents)
            env.update(HOME=home, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_RUNTIME_DIR=home)
            env.pop("XDG_DOCUMENTS_DIR", None)
            command = [program]
        else:
            documents = os.path.join(home, "Documents")
            os.makedirs(documents)
            point_wine_documents(wine, env, documents)
            pointed = True
            command = wine + [program]
        for name in (HUGE_FILE, "b.txt"):
            if os.path.exists(os.path.join(documents, name)):
                raise Failure("%s is already in %s" % (name, documents))
        with open(os.path.join(documents, HUGE_FILE), "wb") as huge:
            made.append(huge.name)
            huge.truncate(8 << 30)  # sparse: far too large to finish while the test watches
        with open(os.path.join(documents, "b.txt"), "w") as small:
            made.append(small.name)
            small.write("b")
        output = open(os.path.join(home, "output.txt"), "w+")
        process = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            window = find_window(env, process)
            bring_into_state(state, env, window, process)
            if process.poll() is not None:
                raise Failure("the program ended before the close request, exit code %d" % process.returncode)
            send_close_request(display, window)
            try:
                code = process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                raise Failure("the program did not end within 60 s of the close request")
            if code != 0:
                raise Failure("the program ended with exit code %d" % code)
        except Failure as failure:
            if os.environ.get("QUORVIL_CLOSE_TEST_SCREENS"):
                save_screen(display, os.path.join(os.environ["QUORVIL_CLOSE_TEST_SCREENS"], state + ".png"))
            output.seek(0)
            said = output.read().strip()
            raise Failure(str(failure) + ("; the program wrote:\n" + said[-2000:] if said else ""))
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            output.close()
    finally:
        for name in made:
            os.remove(name)
        shutil.rmtree(home, ignore_errors=True)
        if pointed:
            point_wine_documents(wine, env, None)
    return None


def main():
    arguments = sys.argv[1:]
    wine = None
    if arguments[:1] == ["--wine"]:
        # The tests' Wine launcher and its Wine (win64 or win32).
        wine, arguments = arguments[1:3], arguments[3:]
    program = os.path.abspath(arguments[0])
    for tool in ["xdotool"] + (["Xvfb"] if wine is None else []):
        if shutil.which(tool) is None:
            skipped(tool + " is not installed")
    xvfb = None
    if wine is None:
        xvfb, display = start_xvfb()
    else:
        # The display of the launcher's group (scripts/windows/wine-run).
        display = subprocess.run(wine + ["--display"], capture_output=True, text=True).stdout.strip()
        if not display:
            skipped("no display for Wine (DISPLAY is not set)")
    failures, skips = [], []
    try:
        for state in ["idle", "running", "paused"]:
            try:
                reason = close_in_state(state, program, wine, display)
                if reason:
                    skips.append("closing while %s: %s" % (state, reason))
                else:
                    print("closed while %s: exit code 0" % state)
            except (Failure, subprocess.TimeoutExpired) as failure:
                failures.append("while %s: %s" % (state, failure))
                print("FAILED while %s: %s" % (state, failure))
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
    for skip in skips:
        # A skip is reported as one only when nothing failed.
        print(("not run: " if failures else "SKIPPED: ") + skip)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

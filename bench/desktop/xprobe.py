"""One X client that presses keys through XTEST and watches what the server does in answer.

The clock of every timed step starts right before the key press (or the command) leaves this
process and stops when the X server reports the outcome to this same client: the capture window
mapped (MapNotify through SubstructureNotify on the root), its first full paint (Damage), the
window gone (UnmapNotify or DestroyNotify), the clipboard's new owner (XFixes) and the last byte
of an image/png transfer from that owner. Nothing is polled on a timer; the client sleeps in
select() on the server connection.
"""

import select
import struct
import subprocess
import time
import zlib

from Xlib import X, Xatom, XK, display, error
from Xlib.ext import damage, xfixes, xtest


class Timeout(Exception):
    pass


def now():
    return time.monotonic()


class Tracked:
    """A capture window found by MapNotify: when it appeared and how much of it was painted."""

    def __init__(self, window, width, height, pid, mapped_at):
        self.window = window
        self.width = width
        self.height = height
        self.pid = pid
        self.mapped_at = mapped_at
        self.painted_at = None
        self.paint_box = None  # union of the damaged rectangles since the map: x1, y1, x2, y2
        self.drawn_area = 0  # pixels drawn into the window since the map, counted again each time
        self.gone_at = None


class XProbe:
    def __init__(self):
        self.display = display.Display()
        self.screen = self.display.screen()
        self.root = self.screen.root
        self.width = self.screen.width_in_pixels
        self.height = self.screen.height_in_pixels
        for extension in ("XTEST", "DAMAGE", "XFIXES"):
            if not self.display.has_extension(extension):
                raise RuntimeError(f"the X server lacks the {extension} extension")
        # Both extensions refuse requests until the client has stated its version.
        self.display.damage_query_version()
        self.display.xfixes_query_version()
        self.atom = self.display.intern_atom
        self.clipboard = self.atom("CLIPBOARD")
        self.png_target = self.atom("image/png")
        self.incr = self.atom("INCR")
        self.transfer_property = self.atom("LUMAQUILL_BENCH_TRANSFER")
        self.net_wm_pid = self.atom("_NET_WM_PID")
        self.net_wm_name = self.atom("_NET_WM_NAME")
        self.utf8_string = self.atom("UTF8_STRING")
        # A window of our own: it receives selection data and can take the clipboard away
        # from the tools so that every run starts with a clipboard that is not theirs.
        self.own = self.root.create_window(
            -10, -10, 1, 1, 0, self.screen.root_depth,
            event_mask=X.PropertyChangeMask,
            override_redirect=True,
        )
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.display.xfixes_select_selection_input(
            self.root, self.clipboard, xfixes.XFixesSetSelectionOwnerNotifyMask
        )
        self.display.sync()
        self.damages = {}  # window id -> damage id, for override-redirect top-level windows
        self.matcher = None
        self.tracked = None
        self.clipboard_owner = None
        self.clipboard_owner_at = None
        self.incr_chunks = None

    # ------------------------------------------------------------------ the desktop

    def set_wallpaper(self, path):
        """Puts the picture on the root window as its background pixmap, as xsetroot and
        desktop programs do, and names it in _XROOTPMAP_ID for clients that look there."""
        width, height, rgb = read_unfiltered_png(path)
        if (width, height) != (self.width, self.height):
            raise ValueError(f"{path} is {width}x{height}, the screen {self.width}x{self.height}")
        if self.screen.root_depth != 24:
            raise ValueError("the wallpaper needs a screen of depth 24")
        # ZPixmap at depth 24 holds 32 bits per pixel, blue first on this little-endian server.
        pixels = bytearray(width * height * 4)
        pixels[0::4] = rgb[2::3]
        pixels[1::4] = rgb[1::3]
        pixels[2::4] = rgb[0::3]
        pixmap = self.root.create_pixmap(width, height, 24)
        gc = pixmap.create_gc()
        rows = max(1, 200_000 // (width * 4))  # below the core request size limit
        for top in range(0, height, rows):
            count = min(rows, height - top)
            chunk = bytes(pixels[top * width * 4 : (top + count) * width * 4])
            pixmap.put_image(gc, 0, top, width, count, X.ZPixmap, 24, 0, chunk)
        self.root.change_attributes(background_pixmap=pixmap)
        for name in ("_XROOTPMAP_ID", "ESETROOT_PMAP_ID"):
            self.root.change_property(self.atom(name), Xatom.PIXMAP, 32, [pixmap.id])
        self.root.clear_area()
        self.display.sync()
        # The pixmap stays: it is freed when this client disconnects, at the end of the session.

    # ------------------------------------------------------------------ input through XTEST

    def keycode(self, name):
        code = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        if code == 0:
            raise RuntimeError(f"no key code for {name}")
        return code

    def send_keys(self, *names):
        """Presses the keys in order and releases them backwards; returns the press time."""
        codes = [self.keycode(name) for name in names]
        for code in codes:
            xtest.fake_input(self.display, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.display, X.KeyRelease, code)
        started = now()
        self.display.flush()
        return started

    def move_pointer(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()

    def drag(self, x1, y1, x2, y2, steps=12, pause=0.015):
        """A left-button drag in small steps, as a hand would make it."""
        self.move_pointer(x1, y1)
        time.sleep(0.1)
        xtest.fake_input(self.display, X.ButtonPress, 1)
        self.display.sync()
        time.sleep(0.1)
        for step in range(1, steps + 1):
            time.sleep(pause)
            self.move_pointer(x1 + (x2 - x1) * step // steps, y1 + (y2 - y1) * step // steps)
        time.sleep(pause)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    # ------------------------------------------------------------------ the event pump

    def pump(self, until, timeout, what):
        """Handles events until until() is true; raises Timeout after timeout seconds."""
        deadline = now() + timeout
        while not until():
            if not self.display.pending_events():
                left = deadline - now()
                if left <= 0:
                    raise Timeout(what)
                select.select([self.display], [], [], left)
                # Reading the socket happens inside pending_events().
                if not self.display.pending_events():
                    continue
            self.handle(self.display.next_event(), now())

    def settle(self, seconds):
        """Lets time pass while still draining events (so nothing piles up)."""
        deadline = now() + seconds
        try:
            self.pump(lambda: False, seconds, "settle")
        except Timeout:
            pass
        assert now() >= deadline

    def handle(self, event, at):
        kind = event.type
        if kind == X.CreateNotify:
            if event.override and event.parent == self.root:
                self.watch_damage(event.window)
        elif kind == X.MapNotify:
            if self.matcher is not None and self.tracked is None:
                self.consider(event.window, at)
        elif kind in (X.UnmapNotify, X.DestroyNotify):
            if self.tracked is not None and event.window.id == self.tracked.window.id:
                if self.tracked.gone_at is None:
                    self.tracked.gone_at = at
            if kind == X.DestroyNotify:
                self.damages.pop(event.window.id, None)
        # python-xlib registers copies of the extension event classes, so compare names.
        elif type(event).__name__ == "DamageNotify":
            self.note_damage(event, at)
        elif type(event).__name__ == "SetSelectionOwnerNotify":
            if event.selection == self.clipboard:
                self.clipboard_owner = event.owner.id if event.owner else 0
                self.clipboard_owner_at = at
        elif kind == X.PropertyNotify:
            if (
                self.incr_chunks is not None
                and event.window.id == self.own.id
                and event.atom == self.transfer_property
                and event.state == X.PropertyNewValue
            ):
                self.read_incr_chunk()

    def watch_damage(self, window):
        try:
            self.damages[window.id] = window.damage_create(damage.DamageReportRawRectangles)
        except error.XError:
            pass

    def note_damage(self, event, at):
        tracked = self.tracked
        if tracked is None or event.drawable.id != tracked.window.id or tracked.gone_at:
            return
        area = event.area
        tracked.drawn_area += area.width * area.height
        box = (area.x, area.y, area.x + area.width, area.y + area.height)
        if tracked.paint_box is None:
            tracked.paint_box = box
        else:
            old = tracked.paint_box
            tracked.paint_box = (
                min(old[0], box[0]), min(old[1], box[1]), max(old[2], box[2]), max(old[3], box[3])
            )
        x1, y1, x2, y2 = tracked.paint_box
        if tracked.painted_at is None and x1 <= 0 and y1 <= 0 and x2 >= tracked.width and y2 >= tracked.height:
            tracked.painted_at = at

    # ------------------------------------------------------------------ capture windows

    def window_pid(self, window):
        value = window.get_full_property(self.net_wm_pid, Xatom.CARDINAL)
        return value.value[0] if value and len(value.value) else None

    def window_title(self, window):
        value = window.get_full_property(self.net_wm_name, self.utf8_string)
        if value:
            return value.value.decode("utf-8", "replace")
        value = window.get_wm_name()
        return value if isinstance(value, str) else None

    def consider(self, window, at):
        try:
            geometry = window.get_geometry()
            attributes = window.get_attributes()
            facts = {
                "pid": self.window_pid(window),
                "title": self.window_title(window),
                "class": window.get_wm_class(),
                "override_redirect": bool(attributes.override_redirect),
                "width": geometry.width,
                "height": geometry.height,
            }
        except error.XError:
            return  # gone already
        if self.matcher(facts):
            self.tracked = Tracked(window, geometry.width, geometry.height, facts["pid"], at)

    def expect_window(self, matcher):
        """Arms the watcher: the next mapped top-level window for which matcher(facts) holds."""
        self.matcher = matcher
        self.tracked = None

    def wait_mapped(self, timeout=20):
        self.pump(lambda: self.tracked is not None, timeout, "capture window mapped")
        return self.tracked

    def wait_painted(self, timeout=20):
        tracked = self.tracked
        self.pump(lambda: tracked.painted_at is not None or tracked.gone_at, timeout, "window painted")
        return tracked.painted_at

    def wait_gone(self, timeout=20):
        tracked = self.tracked
        self.pump(lambda: tracked.gone_at is not None, timeout, "capture window gone")
        return tracked.gone_at

    def release_window(self):
        self.matcher = None
        self.tracked = None

    def find_windows(self, pid):
        """Viewable windows anywhere in the tree that carry the process id."""
        found = []
        stack = [self.root]
        while stack:
            window = stack.pop()
            try:
                children = window.query_tree().children
            except error.XError:
                continue
            for child in children:
                stack.append(child)
                try:
                    if self.window_pid(child) == pid and child.get_attributes().map_state == X.IsViewable:
                        found.append(child)
                except error.XError:
                    pass
        return found

    # ------------------------------------------------------------------ the clipboard

    def take_clipboard(self):
        """Makes this client the owner, so the next owner change is the tool's new image."""
        self.own.set_selection_owner(self.clipboard, X.CurrentTime)
        self.display.sync()
        self.pump(lambda: self.clipboard_owner == self.own.id, 5, "clipboard taken")
        self.clipboard_owner_at = None

    def wait_clipboard_owner(self, timeout=30):
        self.pump(
            lambda: self.clipboard_owner_at is not None and self.clipboard_owner not in (self.own.id, 0),
            timeout,
            "clipboard owner",
        )
        return self.clipboard_owner_at

    def read_clipboard_png(self, timeout=30, attempts=20):
        """Asks the owner for image/png and returns (bytes, time of the last byte)."""
        for attempt in range(attempts):
            data = self.convert_once(timeout)
            if data is not None:
                return data, now()
            # The owner took the selection but cannot answer yet; ask again shortly.
            self.settle(0.01)
        raise Timeout("the clipboard owner refused image/png")

    def convert_once(self, timeout):
        self.own.delete_property(self.transfer_property)
        self.own.convert_selection(self.clipboard, self.png_target, self.transfer_property, X.CurrentTime)
        self.display.flush()
        answer = []

        deadline = now() + timeout
        while not answer:
            left = deadline - now()
            if left <= 0:
                raise Timeout("selection answer")
            if not self.display.pending_events():
                select.select([self.display], [], [], left)
                continue
            event = self.display.next_event()
            if event.type == X.SelectionNotify and event.requestor.id == self.own.id:
                answer.append(event)
            else:
                self.handle(event, now())
        if answer[0].property == X.NONE:
            return None
        reply = self.own.get_full_property(self.transfer_property, X.AnyPropertyType, sizehint=1 << 20)
        if reply is None:
            return None
        if reply.property_type == self.incr:
            return self.read_incr(timeout)
        self.own.delete_property(self.transfer_property)
        self.display.flush()
        return bytes(reply.value)

    def read_incr(self, timeout):
        self.incr_chunks = []
        self.incr_done = False
        # Deleting the INCR property tells the owner to send the first chunk.
        self.own.delete_property(self.transfer_property)
        self.display.flush()
        try:
            self.pump(lambda: self.incr_done, timeout, "INCR transfer")
            return b"".join(self.incr_chunks)
        finally:
            self.incr_chunks = None

    def read_incr_chunk(self):
        reply = self.own.get_full_property(self.transfer_property, X.AnyPropertyType, sizehint=1 << 20)
        self.own.delete_property(self.transfer_property)
        self.display.flush()
        if reply is None:
            return
        chunk = bytes(reply.value)
        if chunk:
            self.incr_chunks.append(chunk)
        else:
            self.incr_done = True


def read_unfiltered_png(path):
    """Pixels of an 8-bit RGB PNG whose rows all use filter 0 (as bench/run.sh writes the
    wallpaper): (width, height, RGB bytes). Other filters would need a slow unfilter here."""
    with open(path, "rb") as file:
        data = file.read()
    position = 8
    idat = []
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position : position + 8])
        body = data[position + 8 : position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 2, 0):
                raise ValueError(f"{path}: not an 8-bit RGB PNG without interlacing")
        elif kind == b"IDAT":
            idat.append(body)
        position += 12 + length
    raw = zlib.decompress(b"".join(idat))
    stride = width * 3
    if any(raw[row * (stride + 1)] != 0 for row in range(height)):
        raise ValueError(f"{path}: rows use PNG filters other than 0")
    rgb = b"".join(raw[row * (stride + 1) + 1 : (row + 1) * (stride + 1)] for row in range(height))
    return width, height, rgb


def png_size(data):
    """Decodes the whole PNG (every chunk's CRC, the inflated size); returns width, height."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG signature")
    position = 8
    width = height = None
    idat = []
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position : position + 8])
        body = data[position + 8 : position + 8 + length]
        crc = struct.unpack(">I", data[position + 8 + length : position + 12 + length])[0]
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            bits_per_pixel = depth * channels[colour]
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        position += 12 + length
    if width is None:
        raise ValueError("no IHDR")
    raw = zlib.decompress(b"".join(idat))
    expected = height * (1 + (width * bits_per_pixel + 7) // 8)
    if len(raw) != expected:
        raise ValueError(f"image data holds {len(raw)} bytes, {expected} expected")
    return width, height


def spawn(command, **options):
    """Starts a command; returns (process, the time right before it was started)."""
    started = now()
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, **options), started

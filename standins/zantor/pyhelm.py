"""zantor.pyhelm (stand-in): BytesAsStream, a binary stream over an in-memory buffer.

BytesAsStream offers the members of a binary file object (write, readinto, read,
seek, tell, truncate, flush, close, readable, writable, seekable, closed) without
deriving from any class of the io module, so code that accepts streams has to
recognise it by name.
"""

import operator
import os

# Test control shared with the other stand-in siblings: STANDIN_MISSING lists module
# names (comma-separated) that behave as if they were not installed.
if __name__ in [_n.strip() for _n in os.environ.get("STANDIN_MISSING", "").split(",")]:
    try:
        _missing = ModuleNotFoundError
    except NameError:  # Python 3.5
        _missing = ImportError
    raise _missing("No module named '%s'" % __name__, name=__name__)

__all__ = ["BytesAsStream"]


class BytesAsStream(object):
    """A readable, writable and seekable binary stream held in a bytearray."""

    def __init__(self, initial_bytes=None):
        self._data = bytearray()
        if initial_bytes is not None:
            self._data += memoryview(initial_bytes).tobytes()
        self._pos = 0
        self._closed = False

    def __repr__(self):
        if self._closed:
            return "<%s closed>" % type(self).__name__
        return "<%s size=%d pos=%d>" % (type(self).__name__, len(self._data), self._pos)

    def _check_open(self):
        if self._closed:
            raise ValueError("I/O operation on closed file.")

    @property
    def closed(self):
        return self._closed

    def close(self):
        """Closes the stream and drops its content; closing again does nothing."""
        if not self._closed:
            self._closed = True
            self._data = bytearray()
            self._pos = 0

    def __enter__(self):
        self._check_open()
        return self

    def __exit__(self, *exc_info):
        self.close()

    def readable(self):
        self._check_open()
        return True

    def writable(self):
        self._check_open()
        return True

    def seekable(self):
        self._check_open()
        return True

    def flush(self):
        self._check_open()

    def tell(self):
        self._check_open()
        return self._pos

    def seek(self, pos, whence=0):
        """Moves the position as io does: 0 from the start, 1 from the current
        position, 2 from the end; relative moves stop at 0. Returns the new position."""
        self._check_open()
        pos = operator.index(pos)
        whence = operator.index(whence)
        if whence == 0:
            if pos < 0:
                raise ValueError("negative seek value %d" % pos)
            self._pos = pos
        elif whence == 1:
            self._pos = max(0, self._pos + pos)
        elif whence == 2:
            self._pos = max(0, len(self._data) + pos)
        else:
            raise ValueError("invalid whence (%d, should be 0, 1 or 2)" % whence)
        return self._pos

    def read(self, size=-1):
        """Reads up to `size` bytes (all that is left when `size` is None or negative)."""
        self._check_open()
        if size is None:
            size = -1
        size = operator.index(size)
        end = len(self._data) if size < 0 else min(len(self._data), self._pos + size)
        if end <= self._pos:
            return b""
        chunk = bytes(self._data[self._pos:end])
        self._pos = end
        return chunk

    def readinto(self, buffer):
        """Fills the writable buffer from the current position; returns the count."""
        self._check_open()
        view = memoryview(buffer)
        if view.format != "B" or view.ndim != 1:
            view = view.cast("B")
        count = max(0, min(len(view), len(self._data) - self._pos))
        if count:
            view[:count] = self._data[self._pos:self._pos + count]
            self._pos += count
        return count

    def write(self, data):
        """Writes a bytes-like object at the current position, padding a gap past the
        end with zero bytes; returns the number of bytes written."""
        self._check_open()
        chunk = memoryview(data).tobytes()
        if self._pos > len(self._data):
            self._data += bytes(self._pos - len(self._data))
        self._data[self._pos:self._pos + len(chunk)] = chunk
        self._pos += len(chunk)
        return len(chunk)

    def truncate(self, size=None):
        """Sets the length to `size` (the current position when None), cutting or
        zero-extending the content like a file; the position stays. Returns the size."""
        self._check_open()
        if size is None:
            size = self._pos
        size = operator.index(size)
        if size < 0:
            raise ValueError("negative size value %d" % size)
        if size < len(self._data):
            del self._data[size:]
        else:
            self._data += bytes(size - len(self._data))
        return size

    def getvalue(self):
        """The whole content as bytes."""
        self._check_open()
        return bytes(self._data)

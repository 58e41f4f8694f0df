"""64 MiB through io.BytesIO objects that .NET reads and writes as streams.

.NET reads a BytesIO to its end with Stream.Read (the StreamApi readinto
entry) into one buffer of its own, and writes 64 MiB from one buffer of its
own into a BytesIO with Stream.Write (the write entry), in the chunk sizes
given. Each call hands the Python file a buffer the module owns, with one copy
between it and .NET's buffer; the figures include that copy.

    ./run bench

Beside them, the same work by CPython alone: readinto into one bytearray, and
write from one bytes object, over BytesIO objects made the same way. The
BytesIO written to already holds 64 MiB and is rewound first, so that neither
side pays for its growth. Each figure is the best of a few runs.
"""
import ctypes
import io
import os
import sys
import timeit

import zantor.vantrel  # noqa: F401  (starts the .NET host and registers the callbacks)

SIZE = 64 * 1024 * 1024
CHUNKS = (81920, 4096)  # .NET's CopyTo buffer, and a small one
REPEAT = 7

BRIDGE = ctypes.PyDLL(os.path.join(os.environ["NETCORE_WRAPPER_ASSEMBLY_DIR_zantor"], "vantrel",
                                   "WrpInterop.Zantor.Vantrel.so"))
for _name, _restype, _argtypes in [
        ("standin_drain_python", ctypes.c_int64, [ctypes.py_object, ctypes.c_int]),
        ("standin_feed_python", ctypes.c_int, [ctypes.py_object, ctypes.c_int64, ctypes.c_int]),
        ("standin_stream_error", ctypes.c_char_p, [])]:
    getattr(BRIDGE, _name).restype = _restype
    getattr(BRIDGE, _name).argtypes = _argtypes


def failed():
    sys.exit("the copy failed: %s" % BRIDGE.standin_stream_error())


def net_reads(source, target, chunk):
    if BRIDGE.standin_drain_python(source, chunk) != SIZE:
        failed()


def net_writes(source, target, chunk):
    if not BRIDGE.standin_feed_python(target, SIZE, chunk):
        failed()


def python_reads(source, target, chunk):
    buffer = bytearray(chunk)
    total = 0
    while True:
        got = source.readinto(buffer)
        if not got:
            break
        total += got
    assert total == SIZE


def python_writes(source, target, chunk):
    piece = bytes(range(256)) * (chunk // 256) + bytes(range(chunk % 256))
    for _ in range(SIZE // chunk):
        target.write(piece)
    target.write(piece[:SIZE % chunk])


def best(function, source, target, chunk):
    times = []
    for _ in range(REPEAT):
        source.seek(0)
        target.seek(0)
        start = timeit.default_timer()
        function(source, target, chunk)
        times.append(timeit.default_timer() - start)
    if target.tell() not in (0, SIZE):
        sys.exit("a wrong number of bytes was written")
    return min(times)


def main():
    source = io.BytesIO(bytes(range(256)) * (SIZE // 256))
    target = io.BytesIO(bytes(SIZE))
    print("%d MiB through BytesIO, Python %d.%d; best of %d" % (
        SIZE >> 20, sys.version_info[0], sys.version_info[1], REPEAT))
    print("%-28s %8s %10s %10s %10s" % ("operation", "chunk", "time", "MiB/s", "per call"))
    for chunk in CHUNKS:
        calls = -(-SIZE // chunk)
        for label, function in [(".NET reads a BytesIO", net_reads), ("CPython reads a BytesIO", python_reads),
                                (".NET writes a BytesIO", net_writes), ("CPython writes a BytesIO", python_writes)]:
            t = best(function, source, target, chunk)
            print("%-28s %8d %8.1fms %10.0f %8.2fus" % (label, chunk, t * 1e3, SIZE / t / (1 << 20),
                                                       t / calls * 1e6))


if __name__ == "__main__":
    main()

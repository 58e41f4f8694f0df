"""Time of `import zantor.vantrel` in a fresh interpreter (start-up of the
module: sibling check, host start, module tree), against a bare interpreter,
and the instructions it executes beyond a bare interpreter as valgrind's
callgrind counts them (a figure the machine's load does not move; skipped
when valgrind is not installed).

    PYTHONPATH=build/stage/py313 NETCORE_WRAPPER_NETCORE_DIR_zantor=... \\
    NETCORE_WRAPPER_ASSEMBLY_DIR_zantor=... python3.13 bench/import_time.py
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 20


def timed(code):
    samples = []
    for _ in range(RUNS):
        started = time.perf_counter()
        subprocess.check_call([sys.executable, "-c", code])
        samples.append(time.perf_counter() - started)
    return statistics.median(samples)


def instructions(valgrind, code):
    """The instructions a fresh interpreter running `code` executes, start to
    exit, by callgrind (with a fixed hash seed, so that two runs agree)."""
    env = dict(os.environ, PYTHONHASHSEED="0")
    with tempfile.TemporaryDirectory() as directory:
        out = os.path.join(directory, "callgrind.out")
        subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=" + out, sys.executable, "-c", code],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(out) as counts:
            for line in counts:
                found = re.match(r"(?:summary|totals):\s*(\d+)", line)
                if found:
                    return int(found.group(1))
    raise RuntimeError("callgrind wrote no total")


def main():
    print("Python %s" % sys.version.split()[0])
    bare = timed("pass")
    module = timed("import zantor.vantrel")
    print("interpreter alone:      %7.2f ms" % (bare * 1000))
    print("with zantor.vantrel:    %7.2f ms" % (module * 1000))
    print("import of the module:   %7.2f ms (median of %d runs)" % ((module - bare) * 1000, RUNS))
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        print("instructions:           skipped (valgrind is not installed)")
        return
    extra = instructions(valgrind, "import zantor.vantrel") - instructions(valgrind, "pass")
    print("instructions of import: %7.1f M beyond the interpreter alone (callgrind)" % (extra / 1e6))


if __name__ == "__main__":
    main()

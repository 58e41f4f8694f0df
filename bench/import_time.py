"""Time of `import zantor.vantrel` in a fresh interpreter (start-up of the
module: sibling check, host start, module tree), against a bare interpreter.

    PYTHONPATH=build/stage/py313 NETCORE_WRAPPER_NETCORE_DIR_zantor=... \\
    NETCORE_WRAPPER_ASSEMBLY_DIR_zantor=... python3.13 bench/import_time.py
"""
import statistics
import subprocess
import sys
import time

RUNS = 20


def timed(code):
    samples = []
    for _ in range(RUNS):
        started = time.perf_counter()
        subprocess.check_call([sys.executable, "-c", code])
        samples.append(time.perf_counter() - started)
    return statistics.median(samples)


def main():
    bare = timed("pass")
    module = timed("import zantor.vantrel")
    print("interpreter alone:      %7.2f ms" % (bare * 1000))
    print("with zantor.vantrel:    %7.2f ms" % (module * 1000))
    print("import of the module:   %7.2f ms (median of %d runs)" % ((module - bare) * 1000, RUNS))


if __name__ == "__main__":
    main()

"""Access to the stand-in platform from the tests: the runtime's controls
through ctypes, the staged directories, and subprocess runs of snippets."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

STAGE_DIR = os.environ["VANTREL_STAGE_DIR"]
NETCORE_ROOT = os.path.join(STAGE_DIR, "netcore")
NETCORE_DIR = os.path.join(NETCORE_ROOT, "netcore8.0")
ASSEMBLY_ROOT = os.path.join(STAGE_DIR, "assemblies")
RUNTIME_PATH = os.path.join(NETCORE_DIR, "libcoreclr.so")
TAVRIN_PATH = os.path.join(NETCORE_DIR, "libtavrin.so")

_runtime = None


def runtime():
    """The stand-in runtime: the copy the host loaded, when it did."""
    global _runtime
    if _runtime is None:
        lib = ctypes.CDLL(RUNTIME_PATH)
        for name in ("standin_live_handles", "standin_resolution_count", "standin_bad_releases"):
            getattr(lib, name).restype = ctypes.c_longlong
        lib.standin_counter.restype = ctypes.c_longlong
        lib.standin_counter.argtypes = [ctypes.c_char_p]
        lib.standin_fail_delegate.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
        lib.standin_new_object.restype = ctypes.c_void_p
        lib.standin_new_object.argtypes = [ctypes.c_char_p]
        lib.standin_release_handle.argtypes = [ctypes.c_void_p]
        lib.standin_init_property.restype = ctypes.c_char_p
        lib.standin_init_property.argtypes = [ctypes.c_char_p]
        lib.standin_init_exe_path.restype = ctypes.c_char_p
        lib.standin_init_domain_name.restype = ctypes.c_char_p
        _runtime = lib
    return _runtime


def live_handles():
    return runtime().standin_live_handles()


def resolution_count():
    return runtime().standin_resolution_count()


def bad_releases():
    return runtime().standin_bad_releases()


def counter(name):
    return runtime().standin_counter(name.encode())


def new_object(net_type):
    """A fresh handle of a new .NET object of the type, made by the type's
    factory: the stand-in's real model where it has one, else a generic
    object whose properties keep what they are given."""
    handle = runtime().standin_new_object(net_type.encode())
    if not handle:
        raise AssertionError("the stand-in made no %s" % net_type)
    return handle


def fail_delegate(type_name, method, code):
    runtime().standin_fail_delegate(type_name.encode(), method.encode(), code)


def base_env(**changes):
    """The environment of a snippet: this process's, with changes (None removes)."""
    env = dict(os.environ)
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = str(value)
    return env


def run_snippet(code, **env_changes):
    """Runs code in a fresh interpreter; returns (exit code, stdout, stderr)."""
    proc = subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(code)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=base_env(**env_changes))
    out, err = proc.communicate(timeout=120)
    return proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


# Prints the chain of an import failure as lines "<type>: <text>", outermost
# first, following __cause__ and checking that __context__ is the same object.
IMPORT_CHAIN = """
import sys
try:
    import zantor.vantrel
except BaseException as error:
    e = error
    while e is not None:
        print("%s: %s" % (type(e).__name__, e))
        if e.__cause__ is not None and e.__cause__ is not e.__context__:
            print("CONTEXT DIFFERS")
        e = e.__cause__
    print("IN_SYS_MODULES: %s" % ("zantor.vantrel" in sys.modules))
else:
    print("IMPORTED")
"""


def import_chain(prelude="", **env_changes):
    """The failure chain of importing the module under env changes, after
    the code of `prelude` ran in the same interpreter."""
    code, out, err = run_snippet(prelude + IMPORT_CHAIN, **env_changes)
    if code != 0:
        raise AssertionError("snippet failed (%d): %s" % (code, err))
    return [line for line in out.splitlines() if line]


class ModuleSwap(object):
    """Replaces a module in sys.modules for the duration of a with-block."""

    def __init__(self, name, module):
        self.name = name
        self.module = module

    def __enter__(self):
        self.saved = sys.modules.get(self.name)
        sys.modules[self.name] = self.module

    def __exit__(self, *exc):
        sys.modules[self.name] = self.saved
        return False


class HandleCheck(object):
    """Mixin: each test class checks the live-handle count is back where it started
    and that nothing released a handle the runtime never handed out (or twice)."""

    @classmethod
    def setUpClass(cls):
        cls._handles_at_start = live_handles()
        cls._bad_releases_at_start = bad_releases()

    @classmethod
    def tearDownClass(cls):
        import gc
        gc.collect()
        left = live_handles() - cls._handles_at_start
        if left != 0:
            raise AssertionError("%d .NET handle(s) leaked by %s" % (left, cls.__name__))
        bad = bad_releases() - cls._bad_releases_at_start
        if bad != 0:
            raise AssertionError("%d bad release(s) of .NET handles by %s" % (bad, cls.__name__))


class TempDirectory(object):
    """Mixin: each test gets a new directory, removed after it; path() names a
    file in it and writes `content` there first when given (str as text,
    bytes as bytes)."""

    def setUp(self):
        super(TempDirectory, self).setUp()
        self.directory = tempfile.mkdtemp(prefix="vantrel-")

    def tearDown(self):
        shutil.rmtree(self.directory)
        super(TempDirectory, self).tearDown()

    def path(self, name, content=None):
        path = os.path.join(self.directory, name)
        if content is not None:
            with open(path, "wb" if isinstance(content, bytes) else "w") as handle:
                handle.write(content)
        return path


def assert_no_block_growth(test, action, rounds, warmup=None, windows=3, limit=None):
    """Asserts that repeating `action` does not grow the interpreter's
    allocated blocks. After a warm-up, `action` runs `windows` times `rounds`
    times; the smallest growth of a window must stay under `limit` (by default
    half a block per call, so a leak of one object per call fails). Caches
    that fill slowly grow in the early windows only."""
    import gc
    import sys
    for _ in range(rounds if warmup is None else warmup):
        action()
    growth = []
    for _ in range(windows):
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(rounds):
            action()
        gc.collect()
        growth.append(sys.getallocatedblocks() - before)
    limit = rounds // 2 if limit is None else limit
    test.assertLess(min(growth), limit, "blocks gained per %d calls: %s" % (rounds, growth))

"""A tour of what zantor.vantrel offers so far.

Run through `./run demo`, which builds everything and points the two host
variables at the staged runtime:
  NETCORE_WRAPPER_NETCORE_DIR_zantor   the directory holding netcore<major>.<minor>/
  NETCORE_WRAPPER_ASSEMBLY_DIR_zantor  the directory whose subdirectories hold assemblies
"""
import os
import sys
import time

for variable in ("NETCORE_WRAPPER_NETCORE_DIR_zantor", "NETCORE_WRAPPER_ASSEMBLY_DIR_zantor"):
    print("%-36s %s" % (variable, os.environ.get(variable, "(unset: the interpreter's directory)")))

started = time.perf_counter()
import zantor.vantrel as vantrel  # noqa: E402
print("imported zantor.vantrel %s on Python %s in %.1f ms"
      % (vantrel.VERSION, sys.version.split()[0], (time.perf_counter() - started) * 1000))
print("compatible back to", vantrel._BACKWARD_COMPATIBILITY_THRESHOLD)
print("hook directories:", *vantrel.get_pyinstaller_hook_dirs(), sep="\n  ")


def tour(module, indent="  "):
    names = [name for name in vars(module) if not name.startswith("__")]
    for name in names:
        value = getattr(module, name)
        if type(value) is type(vantrel):
            print("%s%s/" % (indent, name))
            tour(value, indent + "  ")
        elif isinstance(value, type):
            print("%s%s (%s)" % (indent, name, type(value).__name__))
        else:
            print("%s%s = %s" % (indent, name, value))


print("zantor.vantrel/")
tour(vantrel)

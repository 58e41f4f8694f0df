"""Generates the class wrappers from the catalogue.

    gen_classes.py [--catalogue DIR] [--interfaces-header PATH] [--registration-header PATH] <output directory>

(by default the repository's catalogue/, src/interop/records.h and the
module's registration.h) writes, for each catalogue file <stem>.cat:
  classes_<stem>.h       what its classes and declared types offer
  classes_<stem>.cpp     their binding tables, readiness, type objects, one
                         small function per member, and the converters of its
                         collection and argument-only types
  standin_<stem>.cpp     its delegate signatures, for the stand-in bridge
and once:
  classes.h              every file's header, for hand-written code
  enumerables.h/.cpp     the SiApiEnumerable_<H> tables
  generic.h              the generic collections of generic.txt, and one
  generic_<family>.cpp   source per family: their tables, readiness and types
  standin_generic.cpp    their bridge classes, for the stand-in bridge
  class_rows.inc         the registration rows, in registration order
  standin_catalogue.inc  the list of the stand-in parts
  interface_members.inc  the own members of the Python-implementable
                         interfaces, included by src/interop/interface_types.cpp

A file is rewritten only when its text changes, so an edit recompiles only
what it touches. A catalogue mistake stops the generator with one line,
"file:line: fault", and exit status 1.

The generator's modules, one job each:
  catalogue.py     reads and checks the catalogue's structure
  shared_lists.py  reads the lists it shares with the C++ code
  typemap.py       the type words: everything about each type
  members.py       the functions of the members
  classes.py       the code of the classes and the per-file sources
  families.py      the SiApiEnumerable tables
  generic.py       the generic collections of generic.txt
  rows.py          the registration rows
  standin_table.py the stand-in's delegate table
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from catalogue import CATALOGUE_DIR, CatalogueError, load_catalogue, load_registration_order  # noqa: E402
from classes import ClassWriter  # noqa: E402
from families import EnumerableTables  # noqa: E402
from generic import SOURCES as GENERIC_SOURCES, GenericTypes, load_generic  # noqa: E402
from rows import RowWriter  # noqa: E402
from shared_lists import INTERFACE_HEADER, REGISTRATION_HEADER, load_declared_interfaces, load_submodules  # noqa
from standin_table import StandinWriter  # noqa: E402
from typemap import TypeMap  # noqa: E402


def check_interfaces(catalogue, declared):
    """The catalogued interfaces must be rows of VANTREL_INTERFACES, with its
    module, bridge class and delegates in slot order."""
    by_name = dict((row.name, row) for row in declared)
    for entry in catalogue.classes:
        if entry.kind != "interface":
            continue
        row = by_name.get(entry.name)
        if row is None:
            raise CatalogueError(entry.where, "%s is not an interface of VANTREL_INTERFACES" % entry.name)
        if row.module != entry.module or row.bridge != entry.bridge:
            raise CatalogueError(entry.where, "VANTREL_INTERFACES has %s in %s as %s" % (entry.name, row.module,
                                                                                       row.bridge))
        if row.delegates != entry.delegate_names():
            raise CatalogueError(entry.where, "%s has the slots %s, VANTREL_INTERFACES lists %s" % (
                entry.name, ", ".join(entry.delegate_names()), ", ".join(row.delegates)))


def generate(catalogue_dir, interfaces_header, registration_header):
    """{file name: text} of everything generated from the catalogue."""
    declared = load_declared_interfaces(interfaces_header)
    catalogue = load_catalogue(catalogue_dir)
    check_interfaces(catalogue, declared)
    registration = os.path.join(catalogue_dir, "registration.txt")
    order = load_registration_order(registration)
    generic = GenericTypes(catalogue, load_generic(catalogue_dir), declared, order, interfaces_header)
    enumerables = EnumerableTables(catalogue, generic)
    types = TypeMap(catalogue, declared, enumerables, generic)
    types.check()
    rows = RowWriter(catalogue, load_submodules(registration_header), registration, generic)
    classes = ClassWriter(catalogue, types, generic)
    standin = StandinWriter(catalogue, types)
    argument_uses = types.argument_uses()
    files = {
        "class_rows.inc": rows.rows(order),
        "classes.h": classes.umbrella(),
        "enumerables.h": enumerables.header(),
        "enumerables.cpp": enumerables.source(),
        "generic.h": generic.header(argument_uses),
        "interface_members.inc": classes.interface_members(declared),
        "standin_catalogue.inc": standin.parts(),
        "standin_generic.cpp": generic.standin_part(),
    }
    for name in GENERIC_SOURCES:
        files[name] = generic.source(name[len("generic_"):-len(".cpp")], argument_uses)
    for stem in catalogue.stems:
        files["classes_%s.h" % stem] = classes.header(stem)
        files["classes_%s.cpp" % stem] = classes.source(stem)
        files["standin_%s.cpp" % stem] = standin.part(stem)
    return files


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as handle:
            if handle.read() == text:
                return
    with open(path, "w") as handle:
        handle.write(text)


def parse_arguments(argv):
    """(catalogue directory, interface header, registration header, output
    directory), or None."""
    options = {"--catalogue": CATALOGUE_DIR, "--interfaces-header": INTERFACE_HEADER,
               "--registration-header": REGISTRATION_HEADER}
    positional = []
    words = list(argv[1:])
    while words:
        word = words.pop(0)
        if word in options:
            if not words:
                return None
            options[word] = words.pop(0)
        elif word.startswith("-"):
            return None
        else:
            positional.append(word)
    if len(positional) != 1:
        return None
    return (options["--catalogue"], options["--interfaces-header"], options["--registration-header"],
            positional[0])


def main(argv):
    arguments = parse_arguments(argv)
    if arguments is None:
        print(__doc__)
        return 2
    catalogue_dir, interfaces_header, registration_header, output = arguments
    try:
        files = generate(catalogue_dir, interfaces_header, registration_header)
    except CatalogueError as error:
        sys.stderr.write("%s\n" % error)
        return 1
    if not os.path.isdir(output):
        os.makedirs(output)
    for name in sorted(files):
        write_if_changed(os.path.join(output, name), files[name])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

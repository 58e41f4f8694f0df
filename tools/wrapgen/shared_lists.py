"""Reads the ordered lists the generator shares with the module's C++ code,
so that neither side repeats them: the implementable interfaces
(VANTREL_INTERFACES in src/interop/records.h) and the submodules
(VANTREL_SUBMODULES in the module's registration.h)."""
import os
import re

from catalogue import CATALOGUE_DIR, CatalogueError

SOURCE_DIR = os.path.join(os.path.dirname(CATALOGUE_DIR), "src")
INTERFACE_HEADER = os.path.join(SOURCE_DIR, "interop", "records.h")
REGISTRATION_HEADER = os.path.join(SOURCE_DIR, "py_modules", "projects", "PyM_vantrel_1A881341", "registration.h")


class DeclaredInterface(object):
    """One row of VANTREL_INTERFACES."""

    def __init__(self, name, module, bridge, delegates):
        self.name = name
        self.module = module
        self.bridge = bridge
        self.delegates = delegates


def read_macros(path):
    """{name: body} of the one-argument list macros `#define NAME(X) ...`,
    continuation lines joined."""
    with open(path) as handle:
        text = handle.read().replace("\\\n", " ")
    text = re.sub(r"/\*.*?\*/", " ", text)
    macros = {}
    for match in re.finditer(r"^#define (VANTREL_\w+)\(X\)(.*)$", text, re.M):
        macros[match.group(1)] = match.group(2)
    return macros


def load_declared_interfaces(path=INTERFACE_HEADER):
    """The rows of VANTREL_INTERFACES in InterfaceId order, each delegate list
    expanded."""
    macros = read_macros(path)

    def expand(body):
        names = []
        for token in re.findall(r"X\((\w+)\)|(VANTREL_\w+)\(X\)", body):
            names.extend([token[0]] if token[0] else expand(macros[token[1]]))
        return names

    body = macros.get("VANTREL_INTERFACES")
    if body is None:
        raise CatalogueError(path, "no VANTREL_INTERFACES list")
    rows = re.findall(r'X\((\w+),\s*"([^"]+)",\s*"([^"]+)",\s*(VANTREL_\w+)\)', body)
    # Every row must be read: a row the pattern missed would shift InterfaceId.
    if len(rows) != body.count("X("):
        raise CatalogueError(path, "cannot read VANTREL_INTERFACES")
    return [DeclaredInterface(name, module, bridge, expand(macros[delegates]))
            for name, module, bridge, delegates in rows]


def load_submodules(path=REGISTRATION_HEADER):
    """{module name: its Submodule id} of VANTREL_SUBMODULES."""
    body = read_macros(path).get("VANTREL_SUBMODULES")
    if body is None:
        raise CatalogueError(path, "no VANTREL_SUBMODULES list")
    return dict((name, constant) for constant, name in re.findall(r'X\((\w+),\s*"([^"]+)"', body))


# The generic bridge classes' delegate lists of records.h, by the part of
# their macro's name after VANTREL_GENERIC_ (list, collection, ...).
GENERIC_LISTS = {
    "list": "VANTREL_GENERIC_LIST_DELEGATES",
    "value_list": "VANTREL_GENERIC_VALUE_LIST_DELEGATES",
    "array": "VANTREL_GENERIC_ARRAY_DELEGATES",
    "collection": "VANTREL_GENERIC_COLLECTION_DELEGATES",
    "shared_collection": "VANTREL_GENERIC_SHARED_COLLECTION_DELEGATES",
    "enumerator": "VANTREL_GENERIC_ENUMERATOR_DELEGATES",
    "enumerable": "VANTREL_GENERIC_ENUMERABLE_DELEGATES",
}


def expand_list(macros, body):
    """The names of an X-macro list body, nested lists expanded."""
    names = []
    for token in re.findall(r"X\((\w+)\)|(VANTREL_\w+)\(X\)", body):
        names.extend([token[0]] if token[0] else expand_list(macros, macros[token[1]]))
    return names


def load_generic_delegates(path=INTERFACE_HEADER):
    """{list: [delegate names in slot order]} of the generic bridge classes."""
    macros = read_macros(path)
    lists = {}
    for key, macro in GENERIC_LISTS.items():
        if macro not in macros:
            raise CatalogueError(path, "no %s list" % macro)
        lists[key] = expand_list(macros, macros[macro])
    return lists

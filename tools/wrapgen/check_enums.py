#!/usr/bin/env python3
"""Load and sanity-check the enum catalogue (catalogue/enums.txt).

The build generator imports ``load_enums`` from here; running the script
directly validates the catalogue, prints a one-line summary and exits
nonzero on the first failure.

File format::

    # comment
    enum <ClassName> <module> <IntEnum|IntFlag> <int32|uint8> <bridge class>
        <MEMBER> = <value>
        ...

Blocks appear in the order in which the start-up sequence creates the
classes; members appear in definition (iteration) order.
"""

import keyword
import os
import re
import sys

DEFAULT_PATH = os.path.normpath(os.path.join(
    os.path.dirname(os.path.abspath(__file__)), '..', '..', 'catalogue', 'enums.txt'))

ROOT_MODULE = 'zantor.vantrel'

EXPECTED_CLASSES = 56
EXPECTED_MEMBERS = 321
EXPECTED_MAX_VALUE = 97
EXPECTED_PER_MODULE = {
    'zantor.vantrel': 5,
    'zantor.vantrel.animation': 4,
    'zantor.vantrel.deformers': 1,
    'zantor.vantrel.entities': 14,
    'zantor.vantrel.formats': 7,
    'zantor.vantrel.render': 17,
    'zantor.vantrel.shading': 3,
    'zantor.vantrel.utilities': 5,
}
EXPECTED_FLAGS = set(['PropertyFlags', 'WeightedMode', 'EntityRendererFeatures', 'ShaderStage'])
EXPECTED_UINT8 = set(['PropertyFlags', 'EntityRendererFeatures'])

KINDS = ('IntEnum', 'IntFlag')
WIDTHS = ('int32', 'uint8')

# Wrapped .NET class name: namespace segments each behind "WrpNs_", joined
# by ".", then ".WrpCs_", up to eight characters of the class name, "_" and
# eight upper-case hex digits.
BRIDGE_RE = re.compile(
    r'^WrpNs_[A-Za-z_][A-Za-z0-9_]*(?:\.WrpNs_[A-Za-z_][A-Za-z0-9_]*)*'
    r'\.WrpCs_(?P<prefix>[A-Za-z0-9_]{1,8})_(?P<hash>[0-9A-F]{8})$')

_IDENT = r'[A-Za-z_][A-Za-z0-9_]*'
_ENUM_RE = re.compile(
    r'^enum\s+(?P<name>%s)\s+(?P<module>%s(?:\.%s)*)\s+(?P<kind>\S+)\s+(?P<width>\S+)\s+(?P<bridge>\S+)\s*$'
    % (_IDENT, _IDENT, _IDENT))
_MEMBER_RE = re.compile(r'^    (?P<name>%s)\s*=\s*(?P<value>-?[0-9]+)\s*$' % _IDENT)


class CatalogueError(Exception):
    pass


def load_enums(path=DEFAULT_PATH):
    """Parse the catalogue; return a list of dicts in file (creation) order.

    Each dict has the keys name, module, kind, width, bridge and members,
    the last a list of (member name, int value) tuples in definition order.
    Raises CatalogueError on a malformed line.
    """
    enums = []
    current = None
    with open(path, 'r') as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip('\r\n')
            stripped = line.strip()
            if not stripped or stripped.startswith('#'):
                continue
            m = _ENUM_RE.match(line)
            if m:
                current = {
                    'name': m.group('name'),
                    'module': m.group('module'),
                    'kind': m.group('kind'),
                    'width': m.group('width'),
                    'bridge': m.group('bridge'),
                    'members': [],
                }
                enums.append(current)
                continue
            m = _MEMBER_RE.match(line)
            if m:
                if current is None:
                    raise CatalogueError('%s:%d: member outside of an enum block' % (path, lineno))
                current['members'].append((m.group('name'), int(m.group('value'))))
                continue
            raise CatalogueError('%s:%d: cannot parse line: %r' % (path, lineno, line))
    return enums


def _module_namespace(module):
    """Expected namespace part of the bridge name for a Python module."""
    parts = module.split('.')
    return '.'.join('WrpNs_' + p[:1].upper() + p[1:] for p in parts)


def check_enums(enums):
    """Return a list of failure messages (empty when the catalogue is sound)."""
    errors = []

    def fail(msg):
        errors.append(msg)

    if len(enums) != EXPECTED_CLASSES:
        fail('expected %d classes, found %d' % (EXPECTED_CLASSES, len(enums)))

    total = sum(len(e['members']) for e in enums)
    if total != EXPECTED_MEMBERS:
        fail('expected %d members, found %d' % (EXPECTED_MEMBERS, total))

    names = [e['name'] for e in enums]
    dup_classes = sorted(set(n for n in names if names.count(n) > 1))
    if dup_classes:
        fail('duplicate classes: %s' % ', '.join(dup_classes))

    per_module = {}
    for e in enums:
        per_module[e['module']] = per_module.get(e['module'], 0) + 1
    if per_module != EXPECTED_PER_MODULE:
        for mod in sorted(set(per_module) | set(EXPECTED_PER_MODULE)):
            got = per_module.get(mod, 0)
            want = EXPECTED_PER_MODULE.get(mod, 0)
            if got != want:
                fail('module %s: expected %d classes, found %d' % (mod, want, got))

    bridges = [e['bridge'] for e in enums]
    dup_bridges = sorted(set(b for b in bridges if bridges.count(b) > 1))
    if dup_bridges:
        fail('duplicate bridge names: %s' % ', '.join(dup_bridges))

    max_value = None
    flags = set()
    uint8 = set()
    for e in enums:
        n = e['name']
        if e['kind'] not in KINDS:
            fail('%s: bad kind %r' % (n, e['kind']))
        if e['width'] not in WIDTHS:
            fail('%s: bad width %r' % (n, e['width']))
        if e['kind'] == 'IntFlag':
            flags.add(n)
        if e['width'] == 'uint8':
            uint8.add(n)

        if len(e['members']) < 2:
            fail('%s: fewer than two members' % n)
        seen_names = set()
        seen_values = set()
        for mname, value in e['members']:
            if mname in seen_names:
                fail('%s: duplicate member name %s' % (n, mname))
            seen_names.add(mname)
            if value in seen_values:
                fail('%s: duplicate value %d (%s)' % (n, value, mname))
            seen_values.add(value)
            if value < 0:
                fail('%s.%s: negative value %d' % (n, mname, value))
            if keyword.iskeyword(mname):
                fail('%s.%s: member name is a Python keyword' % (n, mname))
            if e['width'] == 'uint8' and value > 0xFF:
                fail('%s.%s: value %d does not fit uint8' % (n, mname, value))
            if max_value is None or value > max_value:
                max_value = value

        m = BRIDGE_RE.match(e['bridge'])
        if not m:
            fail('%s: bridge name %r does not follow the naming grammar' % (n, e['bridge']))
        else:
            if m.group('prefix') != n[:8]:
                fail('%s: bridge class prefix %r is not %r' % (n, m.group('prefix'), n[:8]))
            ns = e['bridge'][:m.start('prefix') - len('.WrpCs_')]
            if ns != _module_namespace(e['module']):
                fail('%s: bridge namespace %r does not match module %s'
                     % (n, ns, e['module']))

    if max_value != EXPECTED_MAX_VALUE:
        fail('expected largest value %d, found %r' % (EXPECTED_MAX_VALUE, max_value))
    if flags != EXPECTED_FLAGS:
        fail('IntFlag classes: expected %s, found %s'
             % (sorted(EXPECTED_FLAGS), sorted(flags)))
    if uint8 != EXPECTED_UINT8:
        fail('uint8 classes: expected %s, found %s'
             % (sorted(EXPECTED_UINT8), sorted(uint8)))
    return errors


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    path = argv[0] if argv else DEFAULT_PATH
    try:
        enums = load_enums(path)
    except (IOError, OSError, CatalogueError) as exc:
        print('check_enums: FAIL: %s' % exc)
        return 1
    errors = check_enums(enums)
    if errors:
        for msg in errors:
            print('check_enums: FAIL: %s' % msg)
        return 1
    total = sum(len(e['members']) for e in enums)
    nflag = sum(1 for e in enums if e['kind'] == 'IntFlag')
    print('check_enums: OK: %d classes, %d members, %d modules, %d IntFlag, max value %d (%s)'
          % (len(enums), total, len(set(e['module'] for e in enums)), nflag,
             max(v for e in enums for _, v in e['members']), path))
    return 0


if __name__ == '__main__':
    sys.exit(main())

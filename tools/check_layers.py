#!/usr/bin/env python3
"""Keeps the folders layered: a source may include only headers of its own folder and of the folders
below it. The order is the root CMakeLists' IVRA_LAYERS list, lowest first; the README's table
"Where things live" must list the same folders in the same order, and every top-level folder that
holds C or C++ sources must be one of them.

Usage: check_layers.py [--stamp FILE --depfile FILE] SOURCE_ROOT [LAYER ...]
(the layers default to those of CMakeLists.txt). Prints one line per violation and exits 1 when there
is any. With --stamp, a passing check touches FILE and writes a depfile naming every file and folder
it read, so the build runs the check again only when one of them changes (a folder changes when a
file is added to it or removed).
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# Folders that hold no program code of their own and are not layers.
NOT_LAYERS = {'build', 'cmake', 'devserver', 'node_modules', '.git', '.ci', '__pycache__'}


def layers_from_cmake(root):
    text = open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8').read()
    m = re.search(r'set\(IVRA_LAYERS([^)]*)\)', text)
    if not m:
        sys.exit('check_layers: no IVRA_LAYERS list in CMakeLists.txt')
    return m.group(1).split()


def layers_from_readme(root):
    """The folders of the README's "Where things live" table, in order (first column)."""
    text = open(os.path.join(root, 'README.md'), encoding='utf-8').read()
    m = re.search(r'^## Where things live\n(.*?)(?=^## |\Z)', text, re.S | re.M)
    if not m:
        return None
    folders = []
    for line in m.group(1).splitlines():
        cell = re.match(r'^\|\s*`([^`/]+)/`', line)
        if cell:
            folders.append(cell.group(1))
    return folders


def source_files(root, folders=None):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if top in NOT_LAYERS or not os.path.isdir(path):
            continue
        for dirpath, dirnames, filenames in os.walk(path):
            dirnames[:] = [d for d in dirnames if d not in NOT_LAYERS]
            if folders is not None:
                folders.append(dirpath)
            for name in filenames:
                if name.endswith(SOURCE_SUFFIXES):
                    yield top, os.path.join(dirpath, name)


def check(root, layers, inputs=None):
    """The problems found; the files and folders read are appended to inputs when it is a list."""
    rank = {name: i for i, name in enumerate(layers)}
    problems = []
    seen_tops = set()
    if inputs is not None:
        inputs += [root, os.path.join(root, 'CMakeLists.txt'), os.path.join(root, 'README.md')]
    for top, path in source_files(root, inputs):
        seen_tops.add(top)
        if inputs is not None:
            inputs.append(path)
        rel = os.path.relpath(path, root)
        if top not in rank:
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or '/' not in m.group(1):
                    continue
                target = m.group(1).split('/')[0]
                if target in rank and rank[target] > rank[top]:
                    problems.append(f'{rel}:{number}: includes "{m.group(1)}" of the higher layer {target}/')
    for top in sorted(seen_tops - set(rank) - {'tools'}):
        problems.append(f'{top}/: holds sources but is not in the layer list')
    readme = layers_from_readme(root)
    if readme is not None:
        listed = [f for f in readme if f in rank or os.path.isdir(os.path.join(root, f))]
        in_order = [f for f in listed if f in rank]
        if in_order != layers:
            problems.append('README.md: "Where things live" lists the layers as ' + ' '.join(in_order) +
                            ', the build as ' + ' '.join(layers))
        for f in readme:
            if not os.path.isdir(os.path.join(root, f)):
                problems.append(f'README.md: "Where things live" names {f}/, which does not exist')
    return problems


def write_depfile(path, target, inputs):
    def quoted(p):
        return os.path.abspath(p).replace(' ', '\\ ').replace('$', '$$')
    text = quoted(target) + ': ' + ' \\\n  '.join(quoted(p) for p in inputs) + '\n'
    with open(path + '.tmp', 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(path + '.tmp', path)


def main(argv):
    args = list(argv[1:])
    stamp = depfile = None
    while len(args) >= 2 and args[0] in ('--stamp', '--depfile'):
        if args[0] == '--stamp':
            stamp = args[1]
        else:
            depfile = args[1]
        del args[:2]
    if not args or (stamp is None) != (depfile is None):
        sys.exit(__doc__)
    root = args[0]
    layers = args[1:] or layers_from_cmake(root)
    inputs = [] if stamp else None
    problems = check(root, layers, inputs)
    for p in problems:
        print('check_layers: ' + p)
    if problems:
        return 1
    if stamp:
        write_depfile(depfile, stamp, inputs)
        with open(stamp, 'w') as f:
            f.write('passed\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

"""The layer check over small trees made for each case."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..'))
import check_layers  # noqa: E402

README = '''# X

## Where things live

| folder | contents |
|---|---|
| `low/` | the lower layer |
| `high/` | the higher layer |
| `devserver/` | not a layer |

## Next
'''


class CheckLayers(unittest.TestCase):
    def tree(self, files, readme=README):
        root = tempfile.mkdtemp()
        os.makedirs(os.path.join(root, 'devserver'))
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        with open(os.path.join(root, 'README.md'), 'w') as f:
            f.write(readme)
        return root

    def test_downward_and_own_includes_pass(self):
        root = self.tree({'low/a.h': '#include <vector>\n#include "low/b.h"\n',
                          'high/c.cpp': '#include "low/a.h"\n#include "high/d.h"\n#include "local.h"\n',
                          'high/tests/t.cpp': '#include "low/a.h"\n'})
        self.assertEqual(check_layers.check(root, ['low', 'high']), [])

    def test_upward_include_is_refused_with_its_place(self):
        root = self.tree({'low/a.cpp': '// x\n  #  include "high/c.h"\n', 'high/c.h': ''})
        problems = check_layers.check(root, ['low', 'high'])
        self.assertEqual(problems, ['low/a.cpp:2: includes "high/c.h" of the higher layer high/'])

    def test_upward_include_from_a_test_is_refused_too(self):
        root = self.tree({'low/tests/t.cpp': '#include "high/c.h"\n', 'high/c.h': ''})
        self.assertEqual(len(check_layers.check(root, ['low', 'high'])), 1)

    def test_a_folder_with_sources_outside_the_list_is_refused(self):
        root = self.tree({'low/a.h': '', 'high/b.h': '', 'stray/x.cpp': ''})
        self.assertIn('stray/: holds sources but is not in the layer list', check_layers.check(root, ['low', 'high']))

    def test_readme_order_and_folders_must_match(self):
        swapped = README.replace('| `low/` | the lower layer |\n| `high/` | the higher layer |',
                                 '| `high/` | the higher layer |\n| `low/` | the lower layer |')
        root = self.tree({'low/a.h': '', 'high/b.h': ''}, swapped)
        self.assertEqual(len(check_layers.check(root, ['low', 'high'])), 1)
        missing = README + '| `gone/` | a folder that does not exist |\n'
        root = self.tree({'low/a.h': '', 'high/b.h': ''}, missing.replace('## Next\n', '') + '\n## Next\n')
        self.assertIn('README.md: "Where things live" names gone/, which does not exist',
                      check_layers.check(root, ['low', 'high']))


    def test_stamp_and_depfile_only_for_a_passing_check(self):
        # The depfile names the sources and their folders, so an added file runs the check again.
        root = self.tree({'low/a.h': '', 'high/sub/b.cpp': '#include "low/a.h"\n'})
        stamp, dep = os.path.join(root, 'out.stamp'), os.path.join(root, 'out.d')
        self.assertEqual(check_layers.main(['x', '--stamp', stamp, '--depfile', dep, root, 'low', 'high']), 0)
        self.assertTrue(os.path.exists(stamp))
        target, _, rest = open(dep).read().partition(': ')
        self.assertEqual(target, stamp)
        listed = rest.replace('\\\n', ' ').split()
        for path in ('low/a.h', 'high/sub/b.cpp', 'high/sub', 'high', 'README.md', 'CMakeLists.txt'):
            self.assertIn(os.path.join(root, path), listed)
        bad = self.tree({'low/a.h': '#include "high/b.h"\n', 'high/b.h': ''})
        stamp = os.path.join(bad, 'out.stamp')
        self.assertEqual(check_layers.main(['x', '--stamp', stamp, '--depfile', stamp + '.d', bad, 'low', 'high']), 1)
        self.assertFalse(os.path.exists(stamp))

if __name__ == '__main__':
    unittest.main()

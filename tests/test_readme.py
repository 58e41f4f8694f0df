"""The README's commands and the layout it names are there: every path of
its Layout block exists, every `./run` command it gives is one the script
takes, and CI runs the README's test command."""
import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read(name):
    with open(os.path.join(ROOT, name)) as handle:
        return handle.read()


def section(text, title):
    """The lines of a README section, up to the next heading."""
    start = text.index("## " + title + "\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)].splitlines()[1:]


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        self.readme = read("README.md")

    def test_layout_paths_exist(self):
        paths = []
        for line in section(self.readme, "Layout"):
            if line.startswith("    ") and not line.startswith("     "):
                paths.append(line.split()[0])
        self.assertGreater(len(paths), 5)
        for path in paths:
            with self.subTest(path=path):
                self.assertTrue(os.path.exists(os.path.join(ROOT, path)), path)

    def test_run_commands_are_taken_by_the_script(self):
        script = read("run")
        taken = set(re.findall(r"^  ([a-z]+)\)", script, re.M))
        given = set(re.findall(r"\./run (\w+)", self.readme))
        self.assertTrue({"demo", "test"} <= given, given)
        self.assertEqual(given - taken, set())

    def test_ci_runs_the_test_command(self):
        self.assertIn("./run test", "\n".join(section(self.readme, "Two commands")))
        self.assertRegex(read(".ci/run"), r"(?m)^exec \./run test$")


if __name__ == "__main__":
    unittest.main()

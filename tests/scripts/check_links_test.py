#!/usr/bin/env python3
"""scripts/check-links on small work trees: each link that resolves passes,
each kind of broken link fails with the line and the cause named."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-links")

# docs/other.md, the target of the links into another file.
OTHER = """\
# Other

## The host's files: `--log` and more

## Twice

## Twice

## The `win32_msvc_*` programs, _emphasised_ and snake_case

Text <a id="kept-name"></a>
"""


def run_checker(readme):
    """Runs the checker on a tree with README.md (the text given), docs/other.md
    and a file and folder to link to; returns (exit code, output)."""
    with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as root:
        os.makedirs(os.path.join(root, "docs"))
        os.makedirs(os.path.join(root, "host", "cli"))
        with open(os.path.join(root, "docs", "other.md"), "w") as f:
            f.write(OTHER)
        with open(os.path.join(root, "host", "main.cpp"), "w") as f:
            f.write("int main() {}\n")
        with open(os.path.join(root, "README.md"), "w") as f:
            f.write(textwrap.dedent(readme))
        result = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


class CheckLinksTest(unittest.TestCase):
    def test_links_that_resolve(self):
        cases = [
            ("a file", "See [other](docs/other.md).\n"),
            ("a folder", "See [cli](host/cli/) and [host](host).\n"),
            ("a source file at a line", "See [main](host/main.cpp#L1).\n"),
            ("an anchor of the same file", "# Top\n\nSee [top](#top).\n"),
            ("a heading with code and punctuation", "See [files](docs/other.md#the-hosts-files---log-and-more).\n"),
            ("a repeated heading", "See [first](docs/other.md#twice) and [second](docs/other.md#twice-1).\n"),
            ("underscores in code, emphasis and words", "See [it](docs/other.md#the-win32_msvc_-programs-emphasised-and-snake_case).\n"),
            ("an HTML id", "See [kept](docs/other.md#kept-name).\n"),
            ("a path from the top", "See [other](/docs/other.md#other).\n"),
            ("a title after the path", 'See [other](docs/other.md "the other file").\n'),
            ("an image", "![picture](docs/other.md)\n"),
            ("a reference definition", "See [other][o].\n\n[o]: docs/other.md#twice\n"),
            ("a web link", "See [site](https://example.org/missing.md#nothing).\n"),
            ("a setext heading", "Top line\n========\n\nSee [it](#top-line).\n"),
            # Code is no link.
            ("a link in a code span", "Type `[x](missing.md)` there.\n"),
            ("a link in a fenced block", "```\n[x](missing.md)\n```\n"),
            ("a link in an indented block", "Run:\n\n    [x](missing.md)\n"),
        ]
        for name, readme in cases:
            with self.subTest(name):
                code, output = run_checker(readme)
                self.assertEqual(code, 0, output)
                self.assertIn("links in 2 files resolve", output)

    def test_broken_links_are_named_with_their_cause(self):
        cases = [
            ("a missing file", "See [x](docs/gone.md).\n", "README.md:1: the link (docs/gone.md) does not resolve: there is no file or folder docs/gone.md"),
            ("a missing anchor", "See [x](docs/other.md#gone).\n", "no heading of docs/other.md gives the anchor #gone"),
            ("a missing anchor in the same file", "# Top\n\nSee [x](#bottom).\n", "README.md:3:"),
            ("an anchor in capitals", "See [x](docs/other.md#Twice).\n", "no heading of docs/other.md gives the anchor #Twice"),
            ("an anchor a repeated heading does not give", "See [x](docs/other.md#twice-2).\n", "gives the anchor #twice-2"),
            ("an anchor of a folder", "See [x](host/cli#top).\n", "a folder has no anchor #top"),
            ("an anchor of a source file that is no line", "See [x](host/main.cpp#main).\n", "#main is no line anchor"),
            ("a path outside the tree", "See [x](../outside.md).\n", "../outside.md lies outside the work tree"),
            ("an empty link", "See [x]().\n", "the link is empty"),
            ("a broken reference definition", "[o]: docs/gone.md\n", "there is no file or folder docs/gone.md"),
            ("a link in a list item's wrapped line", "- one item, its text wrapped\n    onto a line [x](docs/gone.md)\n", "README.md:2:"),
            ("a link after a code block", "    code\n\nSee [x](gone.md).\n", "README.md:3:"),
            ("a link after a fenced block", "```\ncode\n```\nSee [x](gone.md).\n", "README.md:4:"),
        ]
        for name, readme, expected in cases:
            with self.subTest(name):
                code, output = run_checker(readme)
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)
                self.assertIn("1 of ", output)

    def test_a_link_in_a_checked_docs_file_is_checked_from_its_folder(self):
        # docs/other.md links back up to the README and to a file beside it.
        with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as root:
            os.makedirs(os.path.join(root, "docs"))
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write("# Top\n\nSee [other](docs/other.md).\n")
            with open(os.path.join(root, "docs", "other.md"), "w") as f:
                f.write("Back to [the top](../README.md#top); [self](other.md); [gone](README.md).\n")
            result = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("docs/other.md:1: the link (README.md) does not resolve: there is no file or folder docs/README.md", result.stdout)
            self.assertIn("1 of 4 links", result.stdout)


if __name__ == "__main__":
    unittest.main()

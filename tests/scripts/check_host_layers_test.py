#!/usr/bin/env python3
"""scripts/check-host-layers on small host/ trees: includes that point one
way pass and are shown as the folder graph; a cycle between folders, and a
private platform header that includes its public one, fail with the files
or folders named."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-host-layers")


def run_checker(files):
    """Runs the checker with --graph on a tree holding `files` ({path below
    host/: text}); its exit code, output and error output."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, "host", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        result = subprocess.run([sys.executable, CHECKER, "--root", root, "--graph"], capture_output=True, text=True)
        return result.returncode, result.stdout, result.stderr


class CheckHostLayersTest(unittest.TestCase):
    def test_includes_that_point_down_pass(self):
        code, out, err = run_checker({
            "main.cpp": '#include "host/cli/options.h"\n#include "host/files/paths.h"\n',
            "cli/options.h": '#include "host/files/paths.h"\n#include "host/cli/other.h"\n',
            "cli/other.h": "",
            "files/paths.h": "#include <string>\n",
            "files/disk_platform.h": '#include "host/files/paths.h"\n',
        })
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "cli -> files\nfiles -> (nothing in host/)\ntop -> cli, files\n")

    def test_a_cycle_between_folders_fails(self):
        code, _, err = run_checker({
            "mesh/mesh.h": '#include "host/ply/ply.h"\n',
            "ply/ply.h": '#include "host/surface/surface.h"\n',
            "surface/surface.h": '#include "host/mesh/mesh.h"\n',
            "files/paths.h": "",
        })
        self.assertEqual(code, 1)
        self.assertIn("the folders host/mesh, host/ply, host/surface include each other", err)
        self.assertNotIn("host/files", err)

    def test_a_private_header_that_includes_its_public_one_fails(self):
        code, _, err = run_checker({
            "loader/crash_report.h": "",
            "loader/crash_report_platform.h": '#include "host/loader/crash_report.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn(
            "host/loader/crash_report_platform.h: a private platform header includes host/loader/crash_report.h", err)


if __name__ == "__main__":
    unittest.main()

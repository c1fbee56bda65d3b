"""What the tests of the Python module share: the example folders and the
program itself (run in a copy of a folder, as a user runs it), to compare
the module with."""
import json
import os
import pathlib
import shutil
import subprocess

import pytest

import vrfbfit

EXAMPLES = pathlib.Path(os.environ["VRFB_EXAMPLES"])
GOLDEN_CASES = pathlib.Path(__file__).resolve().parents[2] / "tests" / "golden" / "cases"
PROGRAM = os.environ["VRFB_PROGRAM"]
# The keys of report.json that differ from run to run.
TIMINGS = ("wall_time_seconds",)


class ProgramRun:
    """The program run in a fresh copy of a folder."""

    def __init__(self, source, work, args):
        shutil.copytree(source, work)
        self.folder = work
        self.process = subprocess.run([PROGRAM, *args], cwd=work, capture_output=True,
                                      text=True)

    def report(self, name="report"):
        return json.loads((self.folder / name / "report.json").read_text())

    def error(self):
        """The one line on standard error, without "vrfbfit: "."""
        assert self.process.returncode != 0
        line = self.process.stderr.strip()
        assert line.startswith("vrfbfit: ") and "\n" not in line, line
        return line[len("vrfbfit: "):]


@pytest.fixture(scope="module")
def program(tmp_path_factory):
    """program(source, *args): the program run in a copy of `source`."""
    def run(source, *args):
        work = tmp_path_factory.mktemp("run") / "work"
        return ProgramRun(source, work, args)
    return run


@pytest.fixture(scope="session")
def basic():
    return vrfbfit.Experiment.from_folder(str(EXAMPLES / "basic"))


def without_timings(report):
    return {k: v for k, v in report.items() if k not in TIMINGS}

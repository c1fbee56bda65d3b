"""The example script fits examples/basic and shows its table (and its
figure, where matplotlib is installed)."""
import importlib.util
import os
import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(os.environ["VRFB_PYTHON_EXAMPLES"]) / "fit_basic.py"


def test_fit_basic(tmp_path):
    run = subprocess.run([sys.executable, str(EXAMPLE)], cwd=tmp_path, capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    # Either way the fit has converged: by its last step, or by a rejected
    # trial step already shorter than the stopping rule's.
    assert lines[0].startswith("objective ")
    assert lines[0].endswith(", converged") or lines[0].endswith(", no-decrease")
    rows = [line.split() for line in lines[2:7]]
    assert [row[0] for row in rows] == ["V2+", "V3+", "V4+", "V5+", "protons"]
    for name, d, se, low, _, high, *profile in rows:
        assert float(low) < float(d) < float(high), name
    assert lines[7].startswith("weakest direction: ")
    drawn = importlib.util.find_spec("matplotlib") is not None
    assert (tmp_path / "fit_basic.png").exists() == drawn

"""Input the module refuses: the files of a folder (the program's reader and
messages), values (the same checks, naming the argument), arrays of the
wrong shape or with values that are not finite, and the fit's options."""
import math
import shutil

import numpy as np
import pytest

import vrfbfit
from conftest import EXAMPLES


def replace_line(name, line, text):
    def change(folder):
        path = folder / name
        lines = path.read_text().splitlines()
        lines[line - 1] = text
        path.write_text("\n".join(lines) + "\n")
    return change


FOLDER_CASES = {
    "missing guess": lambda folder: (folder / "guess.txt").unlink(),
    "voltage folder": lambda folder: ((folder / "Voltage data.txt").unlink(),
                                      (folder / "Voltage data.txt").mkdir()),
    "row count": replace_line("Voltage data.txt", 1, "201"),
    "voltage nan": replace_line("Voltage data.txt", 4, "1.3 nan"),
    "bounds order": replace_line("bounds.txt", 4, "30 20"),
    "guess inf": replace_line("guess.txt", 2, "inf"),
    "ND": replace_line("daeinput.txt", 1, "5"),
    "NOUT": replace_line("Experimental conditions.txt", 4, "101"),
    "current": replace_line("Experimental conditions.txt", 1, "-0.05"),
}


@pytest.mark.parametrize("change", FOLDER_CASES.values(), ids=FOLDER_CASES)
def test_a_folder_is_refused_with_the_programs_message(change, program, tmp_path):
    folder = tmp_path / "set"
    shutil.copytree(EXAMPLES / "basic", folder)
    change(folder)
    expected = program(folder).error()
    # The module names the file with the folder, as a batch names a set's.
    expected = expected.replace('"', f'"{folder}/', 1)
    with pytest.raises(ValueError) as refused:
        vrfbfit.Experiment.from_folder(str(folder) + "/")
    assert str(refused.value) == expected


def values(**changes):
    v = dict(voltage1=[1.30, 1.35, 1.40, 0.0], voltage2=[1.40, 1.35, 1.30, 1.25],
             current=0.05, interval1=24.0, interval2=20.0, p_neg=10.5, p_pos=9.2,
             resistance=0.15, e0=1.26, bounds=[[18.4, 29.9]] * 4 + [[16.1, 25.3]],
             guess=[22.6, 25.8, 23.5, 26.0, 19.6])
    v.update(changes)
    return v


GUESS_NAN = [22.6, math.nan, 23.5, 26.0, 19.6]
VALUE_CASES = [
    (dict(voltage1=[1.3, 1.4], voltage2=[1.3, 1.4]),
     "voltage1, voltage2: the row count is 2; allowed are 3 to 200 rows"),
    (dict(voltage2=[1.4, 1.3, math.nan, 1.2]),
     "voltage2: the stage-two voltage of row 3 is nan; each measured voltage must be a finite "
     "number"),
    (dict(voltage1=[30170, 1.3, 1.3, 1.3]),
     "voltage1: the stage-one voltage of row 1 is 30170; each measured voltage must lie between -10 "
     "and 10 V (voltages are in volts, and a decimal comma splits a number in two: write 1.30170, "
     "not 1,30170)"),
    (dict(bounds=[[18.4, 29.9], [18.4, 29.9], [30, 20], [18.4, 29.9], [16.1, 25.3]]),
     "bounds: the lower bound 30 of x3 is not below its upper bound 20; each lower bound must be "
     "smaller than its upper bound"),
    (dict(guess=GUESS_NAN),
     "guess: the starting value of x2 is nan; each starting value must be a finite number"),
    (dict(rtol=math.inf), "rtol: the relative tolerance is inf; it must be a finite number"),
    (dict(current=-0.05),
     "current: the current I is -0.05; it must be a positive finite number (its magnitude: stage "
     "one charges and stage two discharges with it)"),
    (dict(interval2=0.0),
     "interval2: the output interval of stage two is 0; it must be a positive finite number"),
    (dict(nout=5),
     "nout: NOUT is 5; allowed are 0 to 4 (the number of rows of the measured voltages)"),
    (dict(nout=2**40), 'nout: expected an integer, found "1099511627776" (out of range)'),
    (dict(e0=math.nan), "e0: the formal potential E0 is nan; it must be a finite number"),
    (dict(voltage2=[1.4, 1.3, 1.2]),
     "voltage1 and voltage2 have 4 and 3 values; both need one value for each row of the measured "
     "table (0 where a stage has no measurement)"),
    (dict(voltage1=np.ones((4, 2))),
     "voltage1 must be one-dimensional, found an array of shape (4, 2)"),
    (dict(bounds=[18.4, 29.9]),
     "bounds must have shape (5, 2) (the lower and upper bound of x1 .. x5), found shape (2,)"),
    (dict(guess=[22.6, 25.8]),
     "guess has 2 values; it needs 5 (x1 .. x5 for V2+, V3+, V4+, V5+, protons)"),
]


@pytest.mark.parametrize("changes, message", VALUE_CASES,
                         ids=[m.split(":")[0][:24] for _, m in VALUE_CASES])
def test_values_are_refused_naming_the_argument(changes, message):
    with pytest.raises(ValueError) as refused:
        vrfbfit.Experiment(**values(**changes))
    assert str(refused.value) == message


def test_a_fit_from_values_needs_bounds_and_a_start():
    bare = vrfbfit.Experiment(**values(bounds=None, guess=None))
    assert bare.bounds is None and bare.guess is None
    with pytest.raises(ValueError, match="^the experiment has no bounds; give bounds"):
        vrfbfit.fit(bare)
    with pytest.raises(ValueError, match="^the experiment has no starting point; give guess"):
        vrfbfit.fit(bare, bounds=values()["bounds"])
    with pytest.raises(ValueError, match="^the experiment has no starting point; give x or D$"):
        vrfbfit.simulate(bare)


CALL_CASES = [
    (lambda e: vrfbfit.simulate(e, x=[22.6, 25.8, 23.5, 26.0]), ValueError,
     "x has 4 values; it needs 5 (x1 .. x5 for V2+, V3+, V4+, V5+, protons)"),
    (lambda e: vrfbfit.simulate(e, x=GUESS_NAN), ValueError,
     "x[1] is nan; each x must be a finite number"),
    (lambda e: vrfbfit.simulate(e, D=[1e-10, 1e-10, 1e-10, 1e-10, 0]), ValueError,
     "D[4] is 0; each coefficient must be a positive finite number"),
    (lambda e: vrfbfit.simulate(e, x=e.guess, D=np.exp(-e.guess)), ValueError,
     "give x or D, not both"),
    (lambda e: vrfbfit.simulate(e, x="abc"), TypeError,
     "x must be a sequence of numbers (a NumPy array or a list), found str"),
    (lambda e: vrfbfit.fit(e, bounds=[[18, 30]] * 4 + [[16, math.inf]]), ValueError,
     "bounds: the upper bound of x5 is inf; each bound must be a finite number"),
    (lambda e: vrfbfit.fit(e, guess=GUESS_NAN + [1.0]), ValueError,
     "guess has 6 values; it needs 5 (x1 .. x5 for V2+, V3+, V4+, V5+, protons)"),
    (lambda e: vrfbfit.fit(e, method="newton"), ValueError,
     'method takes "least-squares" or "sqp", found "newton"'),
    (lambda e: vrfbfit.fit(e, multistart=-1), ValueError,
     "multistart takes a whole number from 0 to 10000, found -1"),
    (lambda e: vrfbfit.fit(e, threads=2**70), ValueError,
     "threads takes a whole number from 1 to 1024, found 1180591620717411303424"),
    (lambda e: vrfbfit.fit([]), ValueError, "experiments is empty; give an Experiment"),
    (lambda e: vrfbfit.fit([e] * 51), ValueError, "experiments takes 1 to 50 experiments, found 51"),
    (lambda e: vrfbfit.fit([e, "examples/basic"]), TypeError,
     "experiments must be an Experiment or a list of Experiments"),
    (lambda e: vrfbfit.fit([e, e], weighting="even"), ValueError,
     'weighting takes "equal" or "noise", found "even"'),
    (lambda e: vrfbfit.fit(e, weighting="noise"), ValueError,
     'weighting="noise" weighs the experiments of a joint fit and needs two or more experiments'),
    (lambda e: vrfbfit.fit(e, jacobian="exact"), ValueError,
     'jacobian takes "sensitivities" or "differences", found "exact"'),
    (lambda e: vrfbfit.fit(e, method="sqp", uncertainty=False, jacobian="differences"), ValueError,
     'jacobian="differences" chooses the Jacobian of the least-squares fit and the uncertainty, '
     'and needs method="least-squares", uncertainty or multistart'),
    (lambda e: vrfbfit.fit("examples/basic"), TypeError,
     "experiments must be an Experiment or a list of Experiments"),
]


@pytest.mark.parametrize("call, kind, message", CALL_CASES,
                         ids=[m[:30] for _, _, m in CALL_CASES])
def test_calls_are_refused_with_a_clear_message(call, kind, message, basic):
    with pytest.raises(kind) as refused:
        call(basic)
    assert str(refused.value) == message


def test_a_report_folder_with_files_of_its_own_is_refused(basic, tmp_path):
    result = vrfbfit.fit([basic], method="sqp", uncertainty=False, threads=1)
    (tmp_path / "notes.txt").write_text("mine")
    with pytest.raises(ValueError) as refused:
        result.write_report(str(tmp_path))
    folder = str(tmp_path)
    shown = folder if len(folder) <= 40 else folder[:40] + "..."  # a shown field's cut
    assert str(refused.value) == (
        f'the report folder "{shown}" holds "notes.txt", which is not a file of '
        "a report; a report replaces the folder whole, so it may hold only an earlier report")
    assert (tmp_path / "notes.txt").read_text() == "mine"

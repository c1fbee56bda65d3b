"""simulate() against the program's --simulate, bit for bit, and an
experiment made from values against the folder that holds them."""
import numpy as np
import pytest

import vrfbfit
from conftest import EXAMPLES, GOLDEN_CASES

HEADER = "stage,index,time,measured_voltage,V2,V3,V4,V5,H_pos,H_neg,voltage"
# The examples, and folders whose stages fail, cut off early or never run.
FOLDERS = [EXAMPLES / "basic", EXAMPLES / "noiseless"] + [
    GOLDEN_CASES / name for name in ("negative_tolerance", "nout_zero", "high_current",
                                     "too_much_work", "odd_layout_three_rows")]


def program_table(text):
    """The rows of each stage of --simulate (time, measured, state) and the objective."""
    lines = text.splitlines()
    assert lines[0] == HEADER
    rows = {1: [], 2: []}
    for line in lines[1:-1]:
        fields = line.split(",")
        rows[int(fields[0])].append([float(f) for f in fields[2:]])
    name, objective = lines[-1].split(",")
    assert name == "objective"
    return {s: np.array(r, dtype=float).reshape(-1, 9) for s, r in rows.items()}, float(objective)


def module_table(stage):
    return np.column_stack([stage.time, stage.measured, stage.state]).reshape(-1, 9)


def assert_same_simulation(simulation, text):
    rows, objective = program_table(text)
    assert np.float64(simulation.objective).tobytes() == np.float64(objective).tobytes()
    assert [s.stage for s in simulation.stages] == [1, 2]
    for stage in simulation.stages:
        assert stage.rows_reached == len(rows[stage.stage])
        assert module_table(stage).tobytes() == rows[stage.stage].tobytes()
        assert stage.voltage.tobytes() == stage.state[:, 6].tobytes()


@pytest.mark.parametrize("folder", FOLDERS, ids=lambda f: f.name)
def test_simulate_is_the_programs_simulate(folder, program):
    run = program(folder, "--simulate")
    assert run.process.returncode == 0, run.process.stderr
    simulation = vrfbfit.simulate(vrfbfit.Experiment.from_folder(str(folder)))
    assert_same_simulation(simulation, run.process.stdout)
    # What the simulation printed, which the program shows on standard error.
    assert simulation.messages == run.process.stderr


def test_negative_tolerance_shows_the_integrators_refusal():
    s = vrfbfit.simulate(vrfbfit.Experiment.from_folder(str(GOLDEN_CASES / "negative_tolerance")))
    assert [(st.code, st.ending) for st in s.stages] == [(-33, "failed"), (-33, "failed")]
    assert s.objective == 1.0e13 and "-33" in s.messages


def test_an_experiment_from_values_is_the_folder_that_holds_them(basic, program, tmp_path):
    values = dict(current=basic.current, interval1=basic.interval1, interval2=basic.interval2,
                  p_neg=basic.p_neg, p_pos=basic.p_pos, resistance=basic.resistance,
                  e0=basic.e0, nout=basic.nout, rtol=basic.rtol, atol=basic.atol,
                  bounds=basic.bounds.tolist(), guess=list(basic.guess))
    made = vrfbfit.Experiment(basic.voltage1, list(basic.voltage2), **values)
    for name, value in values.items():
        assert np.array_equal(getattr(made, name), value), name
    assert made.rows == basic.rows and made.folder is None
    assert np.array_equal(made.voltage1, basic.voltage1)
    assert np.array_equal(made.voltage2, basic.voltage2)

    at_guess = vrfbfit.simulate(made)
    at_x = vrfbfit.simulate(basic, x=made.guess)
    for a, b in zip(at_guess.stages, at_x.stages):
        assert module_table(a).tobytes() == module_table(b).tobytes()
    assert at_guess.objective == at_x.objective

    # Its files are a working folder of the program, which simulates the same.
    folder = tmp_path / "made"
    folder.mkdir()
    for name, data in made.files.items():
        (folder / name).write_bytes(data)
    run = program(folder, "--simulate")
    assert_same_simulation(at_guess, run.process.stdout)
    # A folder's files are its bytes as read.
    assert basic.files == {p.name: p.read_bytes() for p in (EXAMPLES / "basic").iterdir()}


def test_the_point_by_D():
    e = vrfbfit.Experiment.from_folder(str(EXAMPLES / "noiseless"))
    D = [8e-11, 1e-11, 4e-11, 1.5e-11, 9e-10]
    s = vrfbfit.simulate(e, D=D)
    assert np.array_equal(s.x, -np.log(D)) and np.array_equal(s.D, np.exp(-s.x))
    # The noiseless data are a simulation at these D: the objective is tiny.
    assert s.objective < 1e-9

"""fit() of several experiments against the program's joint run (--experiment
DIR, repeated) in a copy of the three-currents example: report.json, the
result file, the console and the report folder's table."""
import pytest

import vrfbfit
from conftest import EXAMPLES, without_timings

FOLDERS = ["I025", "I050", "I100"]
ARGUMENTS = ["--method", "least-squares", "--threads", "4"] + [
    a for folder in FOLDERS for a in ("--experiment", folder)]


@pytest.fixture(scope="module")
def joint(program):
    run = program(EXAMPLES / "three-currents", *ARGUMENTS, "--report", "report")
    assert run.process.returncode == 0, run.process.stderr
    # The experiments by the folder names the program was given: read from
    # within the run's working folder.
    with pytest.MonkeyPatch.context() as patch:
        patch.chdir(run.folder)
        experiments = [vrfbfit.Experiment.from_folder(f) for f in FOLDERS]
    return run, vrfbfit.fit(experiments, threads=4)


def test_the_joint_fit_is_the_programs(joint, tmp_path):
    run, result = joint
    expected, got = without_timings(run.report()), without_timings(result.to_dict())
    assert expected["options"].pop("arguments") == ARGUMENTS + ["--report", "report"]
    assert got["options"].pop("arguments") == ARGUMENTS
    assert got == expected
    assert [e["folder"] for e in result.experiments] == FOLDERS
    assert result.console == run.process.stdout
    result.write_result(str(tmp_path))
    assert (tmp_path / "Estimated parameters.csv").read_bytes() == (
        run.folder / "Estimated parameters.csv").read_bytes()
    result.write_report(str(tmp_path / "report"))
    assert (tmp_path / "report" / "fit.csv").read_bytes() == (
        run.folder / "report" / "fit.csv").read_bytes()


def test_bounds_and_guess_are_the_first_experiments(joint):
    _, result = joint
    first = result.experiments[0]["inputs"]
    for other in result.experiments[1:]:
        for name in ("bounds.txt", "guess.txt"):
            assert other["inputs"][name] == first[name]


def test_a_list_of_one_is_that_experiment_alone(basic):
    alone = vrfbfit.fit(basic, method="sqp", uncertainty=False)
    listed = vrfbfit.fit([basic], method="sqp", uncertainty=False)
    assert listed.experiments is None
    assert without_timings(listed.to_dict()) == without_timings(alone.to_dict())


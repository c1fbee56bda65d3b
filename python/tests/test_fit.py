"""fit() against the program's own runs in a copy of the example folder:
the result file, report.json, the report folder and the console transcript."""
import hashlib

import numpy as np
import pytest

import vrfbfit
from conftest import EXAMPLES, without_timings

THREADS = 4
# Each fit with the program's command line that makes it.
CASES = {
    "sqp": (dict(method="sqp"), ["--uncertainty"]),
    "least-squares": (dict(), ["--method", "least-squares"]),
    "sqp-multistart": (dict(method="sqp", uncertainty=False, multistart=3), ["--multistart", "3"]),
    "least-squares-differences": (dict(jacobian="differences"),
                                  ["--method", "least-squares", "--jacobian", "differences"]),
}


@pytest.fixture(scope="module", params=CASES, ids=str)
def case(request, program, basic):
    options, arguments = CASES[request.param]
    arguments = arguments + ["--threads", str(THREADS)]
    run = program(EXAMPLES / "basic", *arguments, "--report", "report")
    assert run.process.returncode == 0, run.process.stderr
    return run, vrfbfit.fit(basic, threads=THREADS, **options), arguments


def test_to_dict_is_report_json(case):
    run, result, arguments = case
    expected, got = without_timings(run.report()), without_timings(result.to_dict())
    # The program's arguments include its --report; the module's are the
    # command line that makes the same fit.
    assert expected["options"].pop("arguments") == arguments + ["--report", "report"]
    assert got["options"].pop("arguments") == arguments
    assert got == expected


def test_the_fields_are_those_of_the_report(case):
    run, result, _ = case
    report = run.report()
    coefficients = report["coefficients"]

    def column(key):
        return np.array([np.nan if c[key] is None else c[key] for c in coefficients])

    assert result.x.tobytes() == column("x").tobytes()
    assert result.D.tobytes() == column("D").tobytes()
    assert (result.objective, result.stop_reason, result.simulations, result.method) == (
        report["objective"], report["stop"]["reason"], report["simulations"], report["method"])
    if report["correlation"] is None:
        assert result.standard_errors is None and result.correlation is None
        assert result.weakest_direction is None
    else:
        assert np.array_equal(result.standard_errors, column("standard_error_x"), equal_nan=True)
        assert np.array_equal(result.correlation, report["correlation"])
        assert result.weakest_direction == report["weakest_direction"]["text"]
        assert result.sigma2 == report["sigma2"]
    if report["profiles"] is not None:
        profile = [[np.nan if v is None else v for v in c["interval_profile_D"]]
                   for c in coefficients]
        assert np.array_equal(result.intervals_profile, profile, equal_nan=True)
    assert result.multistart == (report["multistart"] or {}).get("table")


def test_the_console_and_the_report_folder_are_the_programs(case, tmp_path):
    run, result, _ = case
    assert result.console == run.process.stdout
    result.write_report(str(tmp_path / "report"))
    written = {p.name for p in (tmp_path / "report").iterdir()}
    assert written == {p.name for p in (run.folder / "report").iterdir()}
    ours, theirs = tmp_path / "report" / "fit.csv", run.folder / "report" / "fit.csv"
    assert ours.read_bytes() == theirs.read_bytes()
    result.write_result(str(tmp_path))
    assert (tmp_path / "Estimated parameters.csv").read_bytes() == (
        run.folder / "Estimated parameters.csv").read_bytes()


def test_sqp_is_the_default_run(program, basic, tmp_path):
    """The default run of the program, without options, gives the result file bit for bit."""
    run = program(EXAMPLES / "basic")
    result = vrfbfit.fit(basic, method="sqp", uncertainty=False)
    result.write_result(str(tmp_path))
    assert (tmp_path / "Estimated parameters.csv").read_bytes() == (
        run.folder / "Estimated parameters.csv").read_bytes()
    # Its transcript is the default run's up to the final report (the program
    # then checks against the least-squares minimum, on standard error).
    assert result.console == run.process.stdout


def test_verbose_streams_the_transcript_and_nothing_is_printed_otherwise(basic, capfd):
    # capfd sees sys.stdout and the C streams (file descriptors 1 and 2).
    quiet = vrfbfit.fit(basic, method="sqp", uncertainty=False)
    assert capfd.readouterr() == ("", "")
    loud = vrfbfit.fit(basic, method="sqp", uncertainty=False, verbose=True)
    assert capfd.readouterr() == (loud.console, "")
    assert loud.console == quiet.console


def test_notices_are_warnings(basic):
    guess = basic.guess.copy()
    guess[0] = 40.0
    with pytest.warns(vrfbfit.Notice) as notices:
        result = vrfbfit.fit(basic, guess=guess, method="sqp", uncertainty=False)
    assert [str(w.message) for w in notices] == [
        "the starting value 40 of x1 is above its upper bound 29.9336; the estimation starts "
        "from the bound"]
    # The report's digest is that of the starting point given, not the folder's.
    folders = hashlib.sha256(basic.files["guess.txt"]).hexdigest()
    assert result.to_dict()["inputs"]["guess.txt"] != folders

"""What the population's scripts share: the sets, a fit of one set in a
scratch copy, and what its report says."""
import json
import math
import os
import re
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Another population (a folder with its own sets/ and best.json, such as the
# second one generate.py makes with --seed) is chosen by VRFB_POPULATION.
PLACE = os.environ.get("VRFB_POPULATION", HERE)
SETS = os.path.join(PLACE, "sets")
BEST = os.path.join(PLACE, "best.json")
INPUTS = ["Experimental conditions.txt", "Voltage data.txt", "bounds.txt", "daeinput.txt",
          "guess.txt"]


def set_names():
  return sorted(n for n in os.listdir(SETS) if os.path.isfile(os.path.join(SETS, n, "made.json")))


def made(name):
  with open(os.path.join(SETS, name, "made.json")) as f:
    return json.load(f)


def scratch_copy(name, guess_x=None):
  """A scratch folder with the set's inputs (and another start, if given)."""
  work = tempfile.mkdtemp(prefix="vrfb-pop-")
  for f in INPUTS:
    shutil.copy(os.path.join(SETS, name, f), work)
  if guess_x is not None:
    with open(os.path.join(work, "guess.txt"), "w") as g:
      g.write("".join("%r\n" % x for x in guess_x))
  return work


FIT_LINE = re.compile(r"Stopped after (\d+) iterations and (\d+) simulations of the fit")


def fit(vrfbfit, name, args, guess_x=None, threads=1, keep=None):
  """Runs `vrfbfit --report` with `args` on a scratch copy of the set and
  returns what the report says (None where the run did not finish). With
  `keep`, the console and the report folder are copied there."""
  work = scratch_copy(name, guess_x)
  try:
    run = subprocess.run([vrfbfit, "--threads", str(threads), "--report", "rep"] + args, cwd=work,
                         capture_output=True, text=True)
    if keep:
      os.makedirs(keep, exist_ok=True)
      with open(os.path.join(keep, "console.txt"), "w") as f:
        f.write(run.stdout)
      with open(os.path.join(keep, "stderr.txt"), "w") as f:
        f.write(run.stderr)
      for f in ("report.json", "fit.csv"):
        if os.path.exists(os.path.join(work, "rep", f)):
          shutil.copy(os.path.join(work, "rep", f), keep)
    if run.returncode != 0:
      return None
    with open(os.path.join(work, "rep", "report.json")) as f:
      report = json.load(f)
    fit_sims = [int(m.group(2)) for m in FIT_LINE.finditer(run.stdout)]
    return summary(report, fit_sims[-1] if fit_sims else None, run.stdout)
  finally:
    shutil.rmtree(work, ignore_errors=True)


def kept(folder):
  """What fit() returned, from the console and report it kept in `folder`."""
  path = os.path.join(folder, "report.json")
  if not os.path.exists(path):
    return None
  with open(path) as f:
    report = json.load(f)
  with open(os.path.join(folder, "console.txt")) as f:
    console = f.read()
  fit_sims = [int(m.group(2)) for m in FIT_LINE.finditer(console)]
  return summary(report, fit_sims[-1] if fit_sims else None, console)


def summary(report, fit_simulations, console):
  coefficients = report["coefficients"]
  return {
      "objective": report["objective"],
      "sse": report["sse"],
      "sigma2": report["sigma2"],
      "rows_counted": report["rows_counted"],
      "x": [c["x"] for c in coefficients],
      "D": [c["D"] for c in coefficients],
      "se_x": [c["standard_error_x"] for c in coefficients],
      "profile_D": [c["interval_profile_D"] for c in coefficients],
      "at_bound": [c["at_bound"] for c in coefficients],
      "simulations": report["simulations"],
      "fit_simulations": fit_simulations,
      # The work in units of one plain simulation (a simulation with
      # sensitivities counts more), of the run and of the fit.
      "work": report.get("work", {}).get("plain_simulations"),
      "fit_work": report.get("work", {}).get("fit_plain_simulations"),
      "iterations": report["iterations"],
      "stop": report["stop"]["reason"],
      "stop_text": report["stop"]["text"],
      "profile_restart": "A profile found an objective" in console,
      "multistart": report.get("multistart"),
  }


def simulate(vrfbfit, name, x):
  """`--simulate` at x in a scratch copy of the set: the program's objective
  there and, per stage, the times of the rows it reached."""
  work = scratch_copy(name, x)
  try:
    out = subprocess.run([vrfbfit, "--simulate", "--threads", "1"], cwd=work, check=True,
                         capture_output=True, text=True).stdout.splitlines()
  finally:
    shutil.rmtree(work, ignore_errors=True)
  times = {1: [], 2: []}
  objective = None
  for line in out[1:]:
    cells = line.split(",")
    if cells[0] == "objective":
      objective = float(cells[1])
      break
    times[int(cells[0])].append(float(cells[2]))
  return objective, times


def objective_at(vrfbfit, name, x):
  """The program's objective at x."""
  return simulate(vrfbfit, name, x)[0]


def noise_units(sse, best):
  """The miss of a fit's SSE above the best minimum, in units of the best
  minimum's sigma^2."""
  return (sse - best["sse"]) / best["sigma2"]


def relative_errors(D, truth):
  return [abs(d / t - 1) for d, t in zip(D, truth)]


def determined(best, level=1e-3):
  """Which coefficients a noiseless set's data determine to the 0.1 % the
  method is held to: the linear standard error of x = -ln D at the best
  minimum (with that minimum's own sigma^2, which for a noiseless set is the
  integrator's error against the accurate data) below `level`, i.e. a
  relative standard error of D below 0.1 %, and the coefficient off its
  bounds. A D error above 0.1 % in such a coefficient is the method's, not
  the data's."""
  return [se is not None and not b and se < level
          for se, b in zip(best["se_x"], best["at_bound"])]

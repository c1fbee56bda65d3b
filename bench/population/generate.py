#!/usr/bin/env python3
"""Makes the population of working folders the least-squares method is
measured on: bench/population/generate.py VRFBFIT [OUTDIR] [--seed=S]

With --seed=S (other than the population's own, 17) it makes a smaller
second population of 16 sets (random truths under both interval rules at
every current, 12 with 1 mV noise, four of them from a perturbed guess, and
4 without noise) from generators seeded by S, for checking the method on
data its mends were not tuned on.

Every set is a complete working folder (the five input files) whose measured
voltages are the program's own simulation (`vrfbfit --simulate`) at known
coefficients, run with tight integrator tolerances (RTOL = ATOL = 1e-10), so
that the data stand in for an independent accurate solver while each set's
own daeinput.txt keeps the examples' 1e-6. Beside the inputs, made.json
records how the set was made: the truth, the conditions, the noise and its
seed, where the guess came from, the rows each stage reached.

Measured rows: every row a stage reached holds its simulated voltage (the
row where a stage stopped at its cut-off holds the cut-off voltage, as the
simulation gives it), plus Gaussian noise; rows not reached are 0. Noisy
sets are written with five decimals, as examples/basic is (the rounding to
1e-5 V adds a quantisation noise of 2.9 microvolts rms, far below 1 mV);
noiseless sets with the shortest digits that read back as the same double,
as examples/noiseless is, so they carry no quantisation noise.

The same program and this file make the same folders: the draws come from
one seeded generator in a fixed order.
"""
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BOUNDS = [(18.4207, 29.9336)] * 4 + [(16.1181, 25.3284)]
# The cell constants of both examples (they share them: pNeg, pPos, R, E0).
CELL = {"pNeg": 10.5, "pPos": 9.2, "R": 0.15, "E0": 1.26}
NOUT = 100
N = 100
BASIC_TRUTH = [5e-11, 1.5e-11, 3e-11, 2e-11, 1.2e-9]
NOISELESS_TRUTH = [8e-11, 1e-11, 4e-11, 1.5e-11, 9e-10]
# The interior the random truths are drawn from, log-uniformly (see README.md).
D_VANADIUM = (5e-12, 2e-10)
D_PROTON = (3e-10, 5e-9)
NOISE = 1e-3
CURRENTS = [0.025, 0.05, 0.08, 0.1]


def basic_rule(current):
  """The basic example's intervals (24 s, 20 s at 0.05 A), scaled with 1/I so
  that each output interval passes the same charge."""
  return round(1.2 / current, 6), round(1.0 / current, 6)


def noiseless_rule(current):
  """The noiseless example's intervals (15 s, 12 s at 0.08 A), scaled alike."""
  return round(1.2 / current, 6), round(0.96 / current, 6)


def read_guess(folder):
  with open(os.path.join(folder, "guess.txt")) as f:
    return [float(f.readline()) for _ in range(5)]


def write_inputs(folder, current, dt, tolerance, guess_x, rows, digits):
  os.makedirs(folder, exist_ok=True)
  with open(os.path.join(folder, "Experimental conditions.txt"), "w") as f:
    f.write("%r\n%r\n%r\n%d\n%r\n%r\n%r\n%r\n" % (current, dt[0], dt[1], NOUT, CELL["pNeg"],
                                                   CELL["pPos"], CELL["R"], CELL["E0"]))
  with open(os.path.join(folder, "bounds.txt"), "w") as f:
    f.write("5\n" + "".join("%.4f %.4f\n" % b for b in BOUNDS))
  with open(os.path.join(folder, "daeinput.txt"), "w") as f:
    f.write("6\n1\n%s\n%s\n" % (tolerance, tolerance))
  with open(os.path.join(folder, "guess.txt"), "w") as f:
    f.write("".join("%r\n" % x for x in guess_x))
  with open(os.path.join(folder, "Voltage data.txt"), "w") as f:
    f.write("%d\n" % N)
    for v1, v2 in rows:
      if digits == 5:
        f.write("%.5f %.5f\n" % (v1, v2))
      else:
        f.write("%r %r\n" % (v1, v2))


def simulate(vrfbfit, current, dt, truth_x):
  """The two stages at the truth with tight tolerances: per stage the list of
  (time, voltage) of every row reached."""
  with tempfile.TemporaryDirectory() as work:
    write_inputs(work, current, dt, "1.0e-10", truth_x, [(0.0, 0.0)] * N, 17)
    out = subprocess.run([vrfbfit, "--simulate", "--threads", "1"], cwd=work, check=True,
                         capture_output=True, text=True).stdout.splitlines()
  stages = {1: [], 2: []}
  for line in out[1:]:
    if line.startswith("objective,"):
      break
    cells = line.split(",")
    stage, index = int(cells[0]), int(cells[1])
    assert index == len(stages[stage]) + 1
    stages[stage].append((float(cells[2]), float(cells[10])))
  return stages[1], stages[2]


def stage_end(rows, dt):
  """How a stage ended: (rows reached, stopped at its cut-off, the end time)."""
  n = len(rows)
  t_last = rows[-1][0]
  at_cutoff = n < NOUT or t_last < n * dt * (1 - 1e-12)
  return n, at_cutoff, t_last


def log_uniform(rng, lo, hi):
  return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def draw_truth(rng):
  return [log_uniform(rng, *D_VANADIUM) for _ in range(4)] + [log_uniform(rng, *D_PROTON)]


def perturbed_guess(rng, truth):
  """The truth times random factors of 2 to 4 (either way) in each D, moved
  into the bounds: a start a user with a rough idea of the cell might make."""
  factors = []
  x = []
  for k, d in enumerate(truth):
    f = math.exp(rng.uniform(math.log(2), math.log(4)))
    if rng.random() < 0.5:
      f = 1 / f
    factors.append(f)
    lo, hi = BOUNDS[k]
    x.append(min(max(-math.log(d * f), lo), hi))
  return x, factors


SEED = 17


class Population:
  def __init__(self, vrfbfit, outdir, seed=SEED):
    self.vrfbfit = vrfbfit
    self.outdir = outdir
    self.rng = random.Random(seed)
    # The population's own noise seeds are 1700 + its set number.
    self.noise_base = 1700 if seed == SEED else 100 * seed
    self.basic_guess = read_guess(os.path.join(ROOT, "examples", "basic"))
    self.count = 0

  def make(self, name, group, current, dt, truth, noisy, guess, note="", near_cutoff=None):
    """One set: `guess` is "basic" or "perturbed"; `near_cutoff`, if given,
    is (stage, seconds): that stage's intervals are set so that a row lies
    that many seconds before its cut-off."""
    self.count += 1
    seed = self.noise_base + self.count
    truth_x = [-math.log(d) for d in truth]
    dt = list(dt)
    if near_cutoff:
      for stage, seconds in near_cutoff:
        dt = self.interval_before_cutoff(current, dt, truth_x, stage, seconds)
    s1, s2 = simulate(self.vrfbfit, current, dt, truth_x)
    noise = random.Random(seed)
    sigma = NOISE if noisy else 0.0
    measured = [[0.0] * N, [0.0] * N]
    for s, rows in enumerate((s1, s2)):
      for i, (_, v) in enumerate(rows):
        measured[s][i] = v + (noise.gauss(0.0, sigma) if noisy else 0.0)
    if guess == "basic":
      guess_x, factors = list(self.basic_guess), None
    else:
      guess_x, factors = perturbed_guess(random.Random(seed + 100000), truth)
    folder = os.path.join(self.outdir, name)
    write_inputs(folder, current, dt, "1.0e-6", guess_x, list(zip(*measured)), 5 if noisy else 17)
    ends = []
    for s, (rows, step) in enumerate(((s1, dt[0]), (s2, dt[1]))):
      n, at_cutoff, t_end = stage_end(rows, step)
      before = t_end - (n - 1) * step if at_cutoff and n > 1 else None
      ends.append({"stage": s + 1, "rows_reached": n, "stopped_at_cutoff": at_cutoff,
                   "end_time": t_end, "seconds_from_last_full_row_to_cutoff": before})
    record = {
        "name": name, "group": group, "note": note,
        "truth_D": truth, "truth_x": truth_x,
        "current": current, "intervals": dt, "nout": NOUT, "rows": N, "cell": CELL,
        "noise_V": sigma, "noise_seed": seed if noisy else None,
        "digits": "5 decimals" if noisy else "17 significant (exact doubles)",
        "generating_tolerance": 1e-10, "set_tolerance": 1e-6,
        "guess": {"kind": guess, "x": guess_x, "factors_D": factors,
                  "seed": seed + 100000 if factors else None},
        "stages": ends,
    }
    with open(os.path.join(folder, "made.json"), "w") as f:
      json.dump(record, f, indent=1)
      f.write("\n")
    print("%-22s I=%-5g dt=%.4g,%.4g rows %d,%d %s %s" % (
        name, current, dt[0], dt[1], ends[0]["rows_reached"], ends[1]["rows_reached"],
        "noise" if noisy else "exact", guess), flush=True)

  def interval_before_cutoff(self, current, dt, truth_x, stage, seconds):
    s1, s2 = simulate(self.vrfbfit, current, dt, truth_x)
    rows, step = (s1, dt[0]) if stage == 1 else (s2, dt[1])
    n, at_cutoff, t_end = stage_end(rows, step)
    assert at_cutoff, "stage %d does not stop at its cut-off" % stage
    k = math.floor((t_end - seconds) / step)
    dt[stage - 1] = (t_end - seconds) / k
    return dt


def second_population(p):
  """The smaller check population (see the module's text)."""
  rng = p.rng
  for current in CURRENTS:
    p.make("check-basic-I%g" % current, "basic-rule", current, basic_rule(current),
           draw_truth(rng), True, "basic")
    p.make("check-other-I%g" % current, "other-rule", current, noiseless_rule(current),
           draw_truth(rng), True, "basic")
    p.make("check-perturbed-I%g" % current, "basic-rule", current, basic_rule(current),
           draw_truth(rng), True, "perturbed")
    p.make("check-exact-I%g" % current, "noiseless", current, noiseless_rule(current),
           draw_truth(rng), False, "basic")


def main():
  args = [a for a in sys.argv[1:] if not a.startswith("--seed")]
  seed = SEED
  for a in sys.argv[1:]:
    if a.startswith("--seed="):
      seed = int(a.split("=", 1)[1])
  vrfbfit = os.path.abspath(args[0])
  outdir = os.path.abspath(args[1]) if len(args) > 1 else os.path.join(
      ROOT, "bench", "population", "sets")
  if os.path.isdir(outdir):
    shutil.rmtree(outdir)
  os.makedirs(outdir)
  p = Population(vrfbfit, outdir, seed)
  if seed != SEED:
    second_population(p)
    print("%d sets in %s" % (p.count, outdir))
    return
  rng = p.rng
  # Random truths under both interval rules, 1 mV noise; every third a
  # perturbed guess, the others the basic example's.
  for current in CURRENTS:
    for j in range(1, 4):
      p.make("basic-I%g-%d" % (current, j), "basic-rule", current, basic_rule(current),
             draw_truth(rng), True, "perturbed" if j == 3 else "basic")
  for current in CURRENTS:
    for j in range(1, 3):
      p.make("other-I%g-%d" % (current, j), "other-rule", current, noiseless_rule(current),
             draw_truth(rng), True, "perturbed" if j == 2 else "basic")
  # Without noise: random truths, and the examples' truths at other currents.
  for current in CURRENTS:
    p.make("exact-basic-I%g" % current, "noiseless", current, basic_rule(current),
           draw_truth(rng), False, "perturbed" if current == 0.08 else "basic")
    p.make("exact-other-I%g" % current, "noiseless", current, noiseless_rule(current),
           draw_truth(rng), False, "basic")
  p.make("exact-basictruth-I0.025", "noiseless", 0.025, basic_rule(0.025), BASIC_TRUTH, False,
         "basic", "the basic example's truth at 0.025 A")
  p.make("exact-othertruth-I0.05", "noiseless", 0.05, noiseless_rule(0.05), NOISELESS_TRUTH,
         False, "basic", "the noiseless example's truth at 0.05 A")
  # Off the interval rules: longer, shorter and unequal intervals (a factor
  # 0.85 lets stage one run out of output times at some coefficients).
  off = [(1.3, 1.3), (0.85, 0.85), (1.6, 1.6), (1.2, 0.8)]
  for i, current in enumerate(CURRENTS):
    for fa, fb in (off[i], off[(i + 2) % 4]):
      base = basic_rule(current)
      p.make("off-I%g-%gx%g" % (current, fa, fb), "off-rule", current,
             (round(base[0] * fa, 6), round(base[1] * fb, 6)), draw_truth(rng), True, "basic")
  p.make("exact-off-I0.05-1.3x1.3", "noiseless", 0.05, (31.2, 26.0), draw_truth(rng), False,
         "basic", "intervals off the rule")
  p.make("exact-off-I0.08-1.2x0.8", "noiseless", 0.08, (18.0, 10.0), draw_truth(rng),
         False, "basic", "intervals off the rule")
  # A row a few seconds before a cut-off.
  near = [(0.05, [(1, 2.0)]), (0.025, [(2, 3.0)]), (0.08, [(1, 1.0), (2, 5.0)]),
          (0.1, [(2, 1.0)]), (0.05, [(1, 5.0), (2, 2.0)]), (0.025, [(1, 3.0)])]
  for current, where in near:
    tag = "-".join("s%d-%gs" % w for w in where)
    p.make("cut-I%g-%s" % (current, tag), "near-cutoff", current, basic_rule(current),
           draw_truth(rng), True, "basic", "a row a few seconds before a cut-off",
           near_cutoff=where)
  p.make("exact-cut-I0.05-s1-2s", "noiseless", 0.05, basic_rule(0.05), BASIC_TRUTH, False,
         "basic", "the basic truth, a row 2 s before stage one's cut-off", near_cutoff=[(1, 2.0)])
  p.make("exact-cut-I0.08-s2-1s", "noiseless", 0.08, noiseless_rule(0.08), NOISELESS_TRUTH, False,
         "basic", "the noiseless truth, a row 1 s before stage two's cut-off",
         near_cutoff=[(2, 1.0)])
  # Cycles: the vanadium coefficients drift by 4 % from one cycle to the next
  # (1.04^k times the basic example's; protons stay), 1 mV noise.
  for k in range(12):
    truth = [d * 1.04 ** k for d in BASIC_TRUTH[:4]] + [BASIC_TRUTH[4]]
    p.make("cycle-I0.05-%02d" % k, "cycles", 0.05, basic_rule(0.05), truth, True, "basic",
           "1.04^%d x the basic truth in D(V2+..V5+)" % k)
  for k in (0, 3, 6, 9):
    truth = [d * 1.04 ** k for d in BASIC_TRUTH[:4]] + [BASIC_TRUTH[4]]
    p.make("cycle-I0.025-%02d" % k, "cycles", 0.025, basic_rule(0.025), truth, True, "basic",
           "1.04^%d x the basic truth in D(V2+..V5+)" % k)
  print("%d sets in %s" % (p.count, outdir))


if __name__ == "__main__":
  main()

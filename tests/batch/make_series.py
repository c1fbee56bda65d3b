#!/usr/bin/env python3
"""Makes the batch tests' series of data sets: tests/batch/make_series.py VRFBFIT

A cycling test in small: the cell of tests/estimation/data/small (ten output
times per stage) whose membrane ages from set to set, every vanadium
coefficient growing by a few per cent per cycle. Each set's measured
voltages are the program's own simulation (`vrfbfit --simulate`) at its
coefficients, with tight integrator tolerances, plus a fixed pseudo-random
noise of about 1 mV; every set starts its fit from the same guess.txt.
Beside the fitted sets, data/series holds a set with an input error
(cycle-7: a bounds.txt with four parameters), a folder without measured
voltages and a file, neither of which is a set. The same program makes the
same folders.
"""
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SMALL = os.path.join(os.path.dirname(HERE), "estimation", "data", "small")
OUT = os.path.join(HERE, "data", "series")
START = [5e-11, 1.5e-11, 3e-11, 2e-11, 1.2e-9]
GROWTH = [1.12, 1.08, 1.10, 1.06, 1.0]  # per cycle
CYCLES = [1, 2, 3, 4, 5, 10]
NOISE = 1e-3


def simulate(vrfbfit, folder, D):
  work = tempfile.mkdtemp(prefix="vrfb-series-")
  try:
    for f in os.listdir(SMALL):
      shutil.copy(os.path.join(SMALL, f), work)
    with open(os.path.join(work, "guess.txt"), "w") as g:
      g.write("".join("%r\n" % -math.log(d) for d in D))
    with open(os.path.join(work, "daeinput.txt"), "w") as g:
      g.write("6\n1\n1.0e-10\n1.0e-10\n")
    out = subprocess.run([vrfbfit, "--simulate"], cwd=work, capture_output=True, text=True,
                         check=True).stdout
  finally:
    shutil.rmtree(work)
  v = {}
  for line in out.splitlines()[1:-1]:
    f = line.split(",")
    v[(int(f[0]), int(f[1]))] = float(f[-1])
  return v


def make_set(vrfbfit, name, D, rng):
  folder = os.path.join(OUT, name)
  os.makedirs(folder)
  for f in os.listdir(SMALL):
    shutil.copy(os.path.join(SMALL, f), folder)
  v = simulate(vrfbfit, folder, D)
  rows = []
  for i in range(1, 11):
    pair = []
    for stage in (1, 2):
      pair.append(v[(stage, i)] + rng.gauss(0, NOISE) if (stage, i) in v else 0.0)
    rows.append("%.5f %.5f\n" % tuple(pair))
  with open(os.path.join(folder, "Voltage data.txt"), "w") as f:
    f.write("10\n" + "".join(rows))


def main():
  vrfbfit = sys.argv[1]
  shutil.rmtree(OUT, ignore_errors=True)
  os.makedirs(OUT)
  rng = random.Random(19)
  for c in CYCLES:
    make_set(vrfbfit, "cycle-%d" % c, [d * g ** (c - 1) for d, g in zip(START, GROWTH)], rng)
  make_set(vrfbfit, "cycle-7", [d * g ** 6 for d, g in zip(START, GROWTH)], rng)
  with open(os.path.join(OUT, "cycle-7", "bounds.txt"), "w") as f:
    f.write("4\n18.4207 29.9336\n18.4207 29.9336\n18.4207 29.9336\n18.4207 29.9336\n")
  os.makedirs(os.path.join(OUT, "notes"))
  with open(os.path.join(OUT, "notes", "plan.txt"), "w") as f:
    f.write("not a data set: no Voltage data.txt\n")
  with open(os.path.join(OUT, "README.txt"), "w") as f:
    f.write("Made by tests/batch/make_series.py; not a data set.\n")


main()

#!/usr/bin/env python3
"""Finds each set's best minimum once, by an exhaustive search, and stores
it in best.json: bench/population/best.py VRFBFIT [--jobs J] [--threads T]
[--multistart K] [--interior M] [SET...]

For each set, the lowest least-squares objective found by
  - `--method least-squares --multistart K` from the set's guess (Sobol
    starts over the whole box; many of them fail in its corners),
  - a least-squares fit started from the truth,
  - M fits from starts drawn log-uniformly in a box around the plausible
    coefficients (D of the vanadium ions 2e-12 .. 5e-10, of protons
    1e-10 .. 1e-8; seeded by the set's place in the list),
then refined by fits from the best point found until one lowers the SSE by
less than 0.01 sigma^2 (at most five). Every fit includes the profile restart (a
profile that finds a lower point continues the fit from there). Stored per
set: the objective, SSE, sigma^2 and counted rows of the best point, its x
and D, the linear standard errors and profile intervals there, which search
found it, every candidate's objective, and the objective at the truth.
J sets run side by side, each fit on T threads.
"""
import argparse
import concurrent.futures
import json
import math
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import poplib  # noqa: E402

INTERIOR = [(2e-12, 5e-10)] * 4 + [(1e-10, 1e-8)]


def interior_starts(index, count):
  rng = random.Random(9000 + index)
  return [[-math.log(math.exp(rng.uniform(math.log(lo), math.log(hi)))) for lo, hi in INTERIOR]
          for _ in range(count)]


def search(vrfbfit, index, name, args):
  record = poplib.made(name)
  started = time.time()
  candidates = []

  def consider(source, result):
    # A start where the simulation fails has no objective.
    if result is not None and result["objective"] is not None:
      candidates.append((source, result))

  consider("multistart-%d" % args.multistart,
           poplib.fit(vrfbfit, name, ["--method", "least-squares", "--multistart",
                                      str(args.multistart)], threads=args.threads))
  consider("truth", poplib.fit(vrfbfit, name, ["--method", "least-squares"],
                               record["truth_x"], args.threads))
  for j, x0 in enumerate(interior_starts(index, args.interior)):
    consider("interior-%d" % j, poplib.fit(vrfbfit, name, ["--method", "least-squares"], x0,
                                           args.threads))
  source, best = min(candidates, key=lambda c: c[1]["objective"])
  refinements = 0
  for round_ in range(5):
    refined = poplib.fit(vrfbfit, name, ["--method", "least-squares"], best["x"], args.threads)
    if refined is None or refined["objective"] is None or not refined["objective"] < best["objective"]:
      break
    candidates.append(("refined-%d" % round_, refined))
    gain = (best["sse"] - refined["sse"]) / refined["sigma2"]
    best = refined
    refinements += 1
    if gain < 0.01:
      break
  if refinements:
    source += ", refined %d times" % refinements
  entry = {k: best[k] for k in ("objective", "sse", "sigma2", "rows_counted", "x", "D", "se_x",
                                "profile_D", "at_bound")}
  entry["found_by"] = source
  entry["candidates"] = sorted(([s, c["objective"]] for s, c in candidates),
                               key=lambda c: c[1])
  entry["objective_at_truth"] = poplib.objective_at(vrfbfit, name, record["truth_x"])
  entry["seconds"] = round(time.time() - started, 1)
  return name, entry


def main():
  parser = argparse.ArgumentParser()
  parser.add_argument("vrfbfit")
  parser.add_argument("--jobs", type=int, default=3)
  parser.add_argument("--threads", type=int, default=2)
  parser.add_argument("--multistart", type=int, default=48)
  parser.add_argument("--interior", type=int, default=12)
  parser.add_argument("sets", nargs="*")
  args = parser.parse_intermixed_args()
  vrfbfit = os.path.abspath(args.vrfbfit)
  names = poplib.set_names()
  chosen = args.sets or names
  best = {}
  if os.path.exists(poplib.BEST):
    with open(poplib.BEST) as f:
      best = json.load(f)["sets"]
  done = 0
  with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
    futures = [pool.submit(search, vrfbfit, names.index(n), n, args) for n in chosen]
    for future in concurrent.futures.as_completed(futures):
      name, entry = future.result()
      best[name] = entry
      done += 1
      print("[%2d/%d] %-24s objective %.6e (%s; %s s)" % (done, len(chosen), name,
                                                         entry["objective"], entry["found_by"],
                                                         entry["seconds"]), flush=True)
      write(best, args)


def write(best, args):
  out = {"how": "lowest least-squares objective of --multistart %d from the guess, a fit from "
                "the truth and %d fits from interior starts, refined by fits from the best "
                "point until one gains less than 0.01 sigma^2" % (args.multistart, args.interior),
         "sets": {k: best[k] for k in sorted(best)}}
  tmp = poplib.BEST + ".tmp"
  with open(tmp, "w") as f:
    json.dump(out, f, indent=1)
    f.write("\n")
  os.replace(tmp, poplib.BEST)


if __name__ == "__main__":
  main()

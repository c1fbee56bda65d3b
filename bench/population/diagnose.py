#!/usr/bin/env python3
"""Looks at why a fit stopped short: bench/population/diagnose.py VRFBFIT
KEPT SET... (KEPT: the folder of a bench.py run with --keep).

For each set: the stop and its reason, the trust radius at the end, the
approach phase's hand-over (its point, the exact objective there, the rows
each stage reaches), whether the profile restart ran, coefficients on a
bound; the rows each stage reaches at the fit's end and at the best
minimum, and how close the last full row lies to each cut-off; the distance
to the best minimum in x and in standard errors; and the exact objective
along the straight segment from the fit's end to the best minimum (in noise
units above the best), with the pieces (rows reached by each stage) met
along it: a segment that falls all the way crossing walls says the fit was
held by walls; one that rises first says another basin.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import poplib  # noqa: E402


def stage_summary(rows, dt):
  out = []
  for s in (1, 2):
    t = rows[s]
    n = len(t)
    if n == 0:
      out.append("none")
      continue
    cut = t[-1] < n * dt[s - 1] * (1 - 1e-12)
    gap = t[-1] - (n - 1) * dt[s - 1] if n > 1 else t[-1]
    out.append("%d%s" % (n, " (cut-off %.1f s after row %d)" % (gap, n - 1) if cut else " (ran out)"))
  return out


def diagnose(vrfbfit, kept, name, best):
  record = poplib.made(name)
  dt = record["intervals"]
  with open(os.path.join(kept, name, "report.json")) as f:
    report = json.load(f)
  with open(os.path.join(kept, name, "console.txt")) as f:
    console = f.read()
  sigma2 = best["sigma2"]
  divisor = 2 * record["rows"] - 5
  units = lambda objective: (objective - best["objective"]) * divisor / sigma2
  x_end = [c["x"] for c in report["coefficients"]]
  trace = report["trace"]
  approach = [t for t in trace if t["phase"] == 0]
  print("== %s (%s)" % (name, record["group"]))
  print("stop: %s" % report["stop"]["text"])
  print("miss %.2f noise units; iterations %d, trust radius at the end %.3g; profile restart: %s" % (
      units(report["objective"]), report["iterations"], trace[-1]["trust_radius"],
      "yes" if "A profile found an objective" in console else "no"))
  bounds = [c["name"] for c in report["coefficients"] if c["at_bound"]]
  if bounds:
    print("on a bound: %s" % ", ".join(bounds))
  if approach:
    xa = approach[-1]["x"]
    oa, ra = poplib.simulate(vrfbfit, name, xa)
    print("approach: %d iterations, hands over at %s: exact objective %.2f noise units above the "
          "best; rows reached %s" % (len(approach), " ".join("%.3f" % v for v in xa), units(oa),
                                     ", ".join(stage_summary(ra, dt))))
  o_end, r_end = poplib.simulate(vrfbfit, name, x_end)
  o_best, r_best = poplib.simulate(vrfbfit, name, best["x"])
  print("end:  rows %s" % ", ".join(stage_summary(r_end, dt)))
  print("best: rows %s" % ", ".join(stage_summary(r_best, dt)))
  dx = [b - e for b, e in zip(best["x"], x_end)]
  se = best["se_x"]
  print("best - end in x: %s; in standard errors at the best: %s" % (
      " ".join("%+.3f" % d for d in dx),
      " ".join("%+.1f" % (d / s) if s else "-" for d, s in zip(dx, se))))
  segment = []
  last_piece = None
  walls = 0
  for j in range(0, 21):
    t = j / 20
    x = [e + t * d for e, d in zip(x_end, dx)]
    o, r = poplib.simulate(vrfbfit, name, x)
    piece = (len(r[1]), len(r[2]))
    if last_piece is not None and piece != last_piece:
      walls += 1
    last_piece = piece
    segment.append("%.2f:%s%s" % (t, "%.1f" % units(o) if o is not None and o < 1e12 else "fail",
                                   "[%d,%d]" % piece))
  print("segment end->best (t: noise units [rows]): %s" % " ".join(segment))
  print("walls crossed on the segment: %d" % walls)
  # What the trace shows in the exact phase: accepted steps and the radius.
  exact = [t for t in trace if t["phase"] == 1]
  rejected_tail = 0
  for t in reversed(exact):
    if t["accepted"]:
      break
    rejected_tail += 1
  print("exact phase: %d records, %d accepted; %d rejected in a row at the end; radius %s" % (
      len(exact), sum(1 for t in exact if t["accepted"]), rejected_tail,
      " ".join("%.2g" % t["trust_radius"] for t in exact[-6:])))
  print()


def main():
  vrfbfit = os.path.abspath(sys.argv[1])
  kept = sys.argv[2]
  with open(poplib.BEST) as f:
    best = json.load(f)["sets"]
  for name in sys.argv[3:]:
    diagnose(vrfbfit, kept, name, best[name])


if __name__ == "__main__":
  main()

#!/usr/bin/env python3
"""Measures a method on the population against each set's best minimum:
bench/population/bench.py VRFBFIT [--jobs J] [--keep DIR] [--json FILE]
[--label TEXT] [--] [METHOD ARGS...]

Each set is fitted from its own guess.txt in a scratch copy
(`vrfbfit --threads 1 --report DIR` plus the method's arguments, by default
`--method least-squares`), J sets side by side. Per set it prints the
objective reached, the miss above the best minimum in noise units
(Delta SSE / sigma^2, sigma^2 of the best minimum from its counted rows),
the stop, the simulations of the fit and of the whole run, and for a
noiseless set the largest relative error of a determined D against the
truth (a D is determined where its linear relative standard error at the
best minimum, with that minimum's own sigma^2, is below 0.1 % and it is off
its bounds; the others are shown in brackets). Then
the totals: the share of sets within 0.1 noise units, the worst miss, the
noiseless sets' worst D error, the simulations (mean, max).
"""
import argparse
import concurrent.futures
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import poplib  # noqa: E402

WITHIN = 0.1


def measure(vrfbfit, name, method, keep):
  record = poplib.made(name)
  result = poplib.fit(vrfbfit, name, method, threads=1,
                      keep=os.path.join(keep, name) if keep else None)
  return name, record, result


def recall(folder, name):
  """A set's result as kept by an earlier run with --keep."""
  return name, poplib.made(name), poplib.kept(os.path.join(folder, name))


def row(name, record, result, best):
  noiseless = record["noise_V"] == 0
  out = {"name": name, "group": record["group"], "noiseless": noiseless}
  # A run that did not finish, or a method that made no fit (the simulation
  # fails at the guess: no sum of squares), misses.
  if result is None or result["sse"] is None:
    out.update(failed=True, miss=float("inf"),
               why="no fit" if result is not None else "run failed")
    return out
  out.update(failed=False, objective=result["objective"], miss=poplib.noise_units(result["sse"], best),
             stop=result["stop"], fit_simulations=result["fit_simulations"],
             simulations=result["simulations"], profile_restart=result["profile_restart"],
             work=result.get("work"), fit_work=result.get("fit_work"),
             x=result["x"])
  if noiseless:
    mask = poplib.determined(best)
    errors = poplib.relative_errors(result["D"], record["truth_D"])
    out["determined"] = mask
    out["D_errors"] = errors
    out["worst_D_error"] = max((e for e, m in zip(errors, mask) if m), default=None)
  return out


def print_table(rows, label):
  print("%s" % label)
  print("%-24s %-12s %13s %10s %-14s %6s %7s %s" % ("set", "group", "objective", "miss",
                                                    "stop", "fit", "all", "D error (noiseless; determined)"))
  for r in rows:
    if r["failed"]:
      print("%-24s %-12s %13s" % (r["name"], r["group"], r["why"]))
      continue
    extra = ""
    if r["noiseless"]:
      extra = " ".join(("%.1e" % e) if m else ("(%.0e)" % e)
                       for e, m in zip(r["D_errors"], r["determined"]))
    flag = "*" if r["miss"] > WITHIN else " "
    print("%-24s %-12s %13.6e %9.2f%s %-14s %6d %7d %s%s" % (
        r["name"], r["group"], r["objective"], r["miss"], flag, r["stop"],
        r["fit_simulations"] or -1, r["simulations"], extra,
        "  (profile restart)" if r["profile_restart"] else ""))


def totals(rows):
  n = len(rows)
  ok = [r for r in rows if not r["failed"]]
  within = sum(1 for r in ok if r["miss"] <= WITHIN)
  worst = max(rows, key=lambda r: r["miss"])
  exact = [r for r in ok if r["noiseless"] and r["worst_D_error"] is not None]
  worst_d = max(exact, key=lambda r: r["worst_D_error"]) if exact else None
  fit_sims = [r["fit_simulations"] for r in ok if r["fit_simulations"]]
  all_sims = [r["simulations"] for r in ok]
  out = {
      "sets": n, "within": within, "share_within": within / n,
      "worst_miss": worst["miss"], "worst_miss_set": worst["name"],
      "misses": sorted(([r["name"], r["miss"]] for r in rows if r["miss"] > WITHIN),
                       key=lambda m: -m[1]),
      "worst_D_error": worst_d["worst_D_error"] if worst_d else None,
      "worst_D_error_set": worst_d["name"] if worst_d else None,
      "noiseless_over_0.1_percent": sum(1 for r in exact if r["worst_D_error"] > 1e-3),
      "noiseless_sets": sum(1 for r in rows if r["noiseless"]),
      "fit_simulations_mean": sum(fit_sims) / len(fit_sims),
      "fit_simulations_max": max(fit_sims),
      "simulations_mean": sum(all_sims) / len(all_sims),
      "simulations_max": max(all_sims),
  }
  # The work in plain simulations, where the reports give it.
  fit_work = [r["fit_work"] for r in ok if r.get("fit_work") is not None]
  all_work = [r["work"] for r in ok if r.get("work") is not None]
  if fit_work:
    out.update(fit_work_mean=sum(fit_work) / len(fit_work), fit_work_max=max(fit_work),
               work_mean=sum(all_work) / len(all_work), work_max=max(all_work))
  print()
  noisy = [r for r in rows if not r["noiseless"]]
  noisy_within = sum(1 for r in noisy if r["miss"] <= WITHIN)
  out["noisy_within"] = noisy_within
  out["noisy_sets"] = len(noisy)
  print("sets %d; within %.1f noise units of the best minimum: %d (%.0f %%); of the %d noisy sets %d, "
        "of the %d noiseless %d" % (n, WITHIN, within, 100 * out["share_within"], len(noisy),
                                    noisy_within, n - len(noisy), within - noisy_within))
  print("worst miss %.2f noise units (%s); misses: %s" % (
      out["worst_miss"], out["worst_miss_set"],
      ", ".join("%s %.2f" % (m[0], m[1]) for m in out["misses"]) or "none"))
  if worst_d:
    print("noiseless sets: worst relative error of a determined D %.2e (%s); %d of %d sets above 0.1 %%"
          % (out["worst_D_error"], out["worst_D_error_set"], out["noiseless_over_0.1_percent"],
             len(exact)))
  # The fit's count is the one its stop line gives: with --multistart that
  # of the best start alone; the run's count has every start.
  print("simulations per fit: mean %.0f, max %d; per run (with every start, the uncertainty and "
        "the profiles): mean %.0f, max %d"
        % (out["fit_simulations_mean"], out["fit_simulations_max"], out["simulations_mean"],
           out["simulations_max"]))
  if fit_work:
    print("work in plain simulations per fit: mean %.0f, max %.0f; per run: mean %.0f, max %.0f"
          % (out["fit_work_mean"], out["fit_work_max"], out["work_mean"], out["work_max"]))
  return out


def main():
  parser = argparse.ArgumentParser()
  parser.add_argument("vrfbfit")
  parser.add_argument("--jobs", type=int, default=6)
  parser.add_argument("--keep", help="keep each set's console and report.json under this folder")
  parser.add_argument("--json", help="write the rows and totals to this file")
  parser.add_argument("--from", dest="source",
                      help="evaluate the results kept there by an earlier --keep instead of running")
  parser.add_argument("--label", default="")
  parser.add_argument("--sets", nargs="*", help="only these sets")
  argv = sys.argv[1:]
  split = argv.index("--") if "--" in argv else len(argv)
  args = parser.parse_args(argv[:split])
  method = argv[split + 1:] or ["--method", "least-squares"]
  vrfbfit = os.path.abspath(args.vrfbfit)
  with open(poplib.BEST) as f:
    best = json.load(f)["sets"]
  names = [n for n in (args.sets or poplib.set_names()) if n in best]
  if args.source:
    results = [recall(args.source, n) for n in names]
  else:
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
      results = list(pool.map(lambda n: measure(vrfbfit, n, method, args.keep), names))
  rows = [row(n, rec, res, best[n]) for n, rec, res in results]
  print_table(rows, args.label or "vrfbfit " + " ".join(method) + " from each set's guess")
  out = totals(rows)
  if args.json:
    with open(args.json, "w") as f:
      json.dump({"method": method, "rows": rows, "totals": out}, f, indent=1)
      f.write("\n")


if __name__ == "__main__":
  main()

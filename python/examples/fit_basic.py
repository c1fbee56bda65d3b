"""Fits examples/basic from Python and shows the result.

Prints the five diffusion coefficients with their standard errors and their
linear and profile 95 % intervals, and, when matplotlib is installed, draws
the measured and the simulated voltages of both stages into fit_basic.png
in the current folder. From the project's root, after scripts/build.sh:

    PYTHONPATH=build/release/python python3 python/examples/fit_basic.py [FOLDER]
"""
import math
import pathlib
import sys

import numpy as np

import vrfbfit

NAMES = ["V2+", "V3+", "V4+", "V5+", "protons"]


def interval(low, high):
    def end(v):
        return "open" if math.isnan(v) else f"{v:.4e}"
    return f"{end(low)} .. {end(high)}"


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    folder = sys.argv[1] if len(sys.argv) > 1 else root / "examples" / "basic"
    experiment = vrfbfit.Experiment.from_folder(str(folder))
    result = vrfbfit.fit(experiment)  # least squares, with the uncertainty

    print(f"objective {result.objective:.6e}, sigma^2 {result.sigma2:.4e}, "
          f"{result.simulations} simulations, {result.stop_reason}")
    print(f"{'coefficient':<12}{'D':>12}{'se(x)':>11}  {'linear 95 % interval':<28}"
          f"profile 95 % interval")
    for k, name in enumerate(NAMES):
        print(f"{name:<12}{result.D[k]:>12.4e}{result.standard_errors[k]:>11.3e}  "
              f"{interval(*result.intervals_linear[k]):<28}"
              f"{interval(*result.intervals_profile[k])}")
    print("weakest direction:", result.weakest_direction)

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no figure")
        return
    simulated = vrfbfit.simulate(experiment, x=result.x)
    measured = (experiment.voltage1, experiment.voltage2)
    intervals = (experiment.interval1, experiment.interval2)
    figure, axes = plt.subplots(1, 2, figsize=(10, 4), sharey=True)
    for ax, stage, v, dt, title in zip(axes, simulated.stages, measured, intervals,
                                       ("stage one (charge)", "stage two (discharge)")):
        t = dt * np.arange(1, experiment.rows + 1)
        shown = v != 0  # 0: no measurement
        ax.plot(t[shown], v[shown], "o", markersize=3, label="measured")
        ax.plot(stage.time, stage.voltage, "-", label="simulated")
        ax.set_title(title)
        ax.set_xlabel("time (s)")
    axes[0].set_ylabel("voltage (V)")
    axes[0].legend()
    figure.tight_layout()
    figure.savefig("fit_basic.png", dpi=100)
    print("figure: fit_basic.png")


if __name__ == "__main__":
    main()

// A made-up but lifelike fit report: two stages shaped like the example's
// charge and discharge curves with 1 mV of deterministic noise, profiles
// with a closed and an open interval, a multi-start run that found two
// minima, a trace, a correlation matrix and provenance. Texts carry
// characters that must be escaped in HTML.
#pragma once

#include <cmath>
#include <string>

#include "figures/report_data.h"

namespace vrfb::test {

// Deterministic noise in [-1, 1] for row i of a stage.
inline double noise(int i, int stage) {
  return std::sin(12.9898 * i + 78.233 * stage) * 0.9 + std::cos(4.1 * i * stage + 1.3) * 0.1;
}

inline figures::FitReportData syntheticReport() {
  using namespace figures;
  FitReportData d;
  const char* names[5] = {"D(V2+)", "D(V3+)", "D(V4+)", "D(V5+)", "D(protons)"};
  const double D[5] = {5.1e-11, 1.4e-11, 3.05e-11, 2.1e-11, 1.19e-9};

  for (int stage = 0; stage < 2; ++stage) {
    StageFit s;
    s.name = stage == 0 ? "Stage 1: charge" : "Stage 2: discharge";
    s.cutoffVoltage = stage == 0 ? 1.7 : 0.8;
    const double dt = stage == 0 ? 24.0 : 20.0;
    const int reached = stage == 0 ? 82 : 84;
    for (int i = 1; i <= 100; ++i) {
      FitRow r;
      r.time = dt * i;
      const double u = static_cast<double>(i) / reached;
      const double v = stage == 0 ? 1.30 + 0.25 * u + 0.15 * std::pow(u, 12)
                                  : 1.41 - 0.22 * u - 0.39 * std::pow(u, 10);
      if (i <= reached) {
        r.simulated = v;
        r.measured = v + 1e-3 * noise(i, stage);
        r.residual = *r.measured - v;
      } else if (stage == 0 && i <= reached + 2) {
        r.measured = 1.7005;  // measured beyond the simulated end: counts in full
        r.residual = *r.measured;
      } else {
        r.residual = 0;
        r.counted = false;
      }
      if (stage == 1 && (i == 5 || i == 6)) r.counted = false;  // hollow in the picture
      s.rows.push_back(r);
    }
    d.stages.push_back(s);
  }

  Summary& sum = d.summary;
  sum.method = "least-squares";
  sum.objective = 6.64e-7;
  sum.sigma2 = 1.02e-6;
  sum.rowsCounted = 164;
  sum.simulations = 612;
  sum.stopReason = "relative decrease of the objective < 1e-10";
  sum.warnings = {"D(V3+) and D(V5+) can fall together by a factor 1.6 at a cost of 1 noise unit",
                  "D(protons) is at its upper bound <check \"bounds.txt\" & widen it>"};
  for (int k = 0; k < 5; ++k) {
    CoefficientSummary c;
    c.name = names[k];
    c.D = D[k];
    c.standardErrorX = 0.02 + 0.05 * k;
    c.linear = Interval{D[k] * 0.9, D[k] * 1.1};
    c.profile = k == 3 ? Interval{D[k] * 0.7, std::nullopt} : Interval{D[k] * 0.85, D[k] * 1.2};
    c.atBound = k == 4;
    sum.coefficients.push_back(c);
  }

  for (int k = 0; k < 5; ++k) {
    Profile p;
    p.coefficient = names[k];
    p.estimate = D[k];
    p.threshold = 3.84;
    const double width = 0.12 + 0.05 * k;  // in log10 D
    for (int g = -8; g <= 8; ++g) {
      const double t = g / 8.0;
      p.D.push_back(D[k] * std::pow(10.0, t * 3 * width));
      // A parabola in log D, flattening on the upper side of the fourth.
      const double z = t * 3.5;
      p.deltaSse.push_back(k == 3 && z > 0 ? 0.4 * z * z * 0.3 : 0.6 * z * z);
    }
    const double half = std::pow(10.0, std::sqrt(3.84 / 0.6) / 3.5 * 3 * width);
    p.interval.low = D[k] / half;
    p.interval.high = D[k] * half;
    if (k == 3) {
      p.interval.high.reset();
      p.reachesUpperBound = true;
    }
    d.profiles.push_back(p);
  }

  for (int s = 0; s < 9; ++s) {
    StartResult r;
    r.start = s;
    const bool second = s % 3 == 2;
    r.objective = second ? 2.1e-6 * (1 + 0.01 * s) : 6.64e-7 * (1 + 1e-4 * s);
    r.group = second ? 1 : 0;
    for (int k = 0; k < 5; ++k) r.D.push_back(D[k] * (second ? 1.7 : 1.0));
    r.simulations = 500 + 37 * s;
    r.stopReason = second ? "small step" : "relative decrease";
    d.multistart.push_back(r);
  }

  for (int i = 0; i <= 14; ++i) d.trace.push_back(6.64e-7 + 0.1 * std::pow(0.35, i * 1.2));

  d.correlation.assign(5, std::vector<double>(5, 0.0));
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      d.correlation[i][j] = i == j ? 1.0 : std::round(std::cos(1.7 * (i + 1) * (j + 1)) * 90) / 100;
    }
  }
  d.correlation[1][3] = d.correlation[3][1] = 0.97;

  d.provenance.version = "0.1.0";
  d.provenance.options = "--method least-squares --uncertainty --report \"out & <run>\"";
  d.provenance.inputs = {
      {"Voltage data.txt", "3f5a0c8e9d7b6a5f4e3d2c1b0a9f8e7d6c5b4a3f2e1d0c9b8a7f6e5d4c3b2a1f"},
      {"bounds.txt", "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9"}};
  d.provenance.timings = {{"fit", 0.412}, {"uncertainty and profiles", 0.377}};
  return d;
}

}  // namespace vrfb::test

// The figures of a fit report, built from FitReportData as plot::Figure
// descriptions (render them with plot/render.h).
//
//   fitFigure        the stages side by side: voltage against time, the
//                    measured points (hollow where a row did not count), the
//                    simulated curve and the cut-off voltage (dashed); below
//                    each, its residuals in mV, all on one scale.
//   profilesFigure   one panel per coefficient: ΔSSE/σ² against D (log
//                    axis), the 95 % threshold, the interval shaded, the
//                    estimate marked, "open" where the interval reaches a
//                    bound.
//   multistartFigure the final objectives of all starts, sorted (a
//                    "waterfall"), one colour per distinct minimum.
//   traceFigure      the objective against the iteration (log axis).
//   designFigure     with a design table: the predicted relative standard
//                    error of each D against the candidate current (log
//                    axes), today's as dashed lines in the same colours.
//
// With two or more experiments (a joint fit) fitFigure has one row per
// experiment: its charge, its discharge (each as above) and both stages'
// residuals, all experiments' residuals on one scale.
//
// The optional ones are unset when the data hold nothing for them.
#pragma once

#include <optional>
#include <vector>

#include "figures/report_data.h"
#include "plot/figure.h"

namespace vrfb::figures {

plot::Figure fitFigure(const FitReportData& data);
std::optional<plot::Figure> profilesFigure(const FitReportData& data);
std::optional<plot::Figure> multistartFigure(const FitReportData& data);
std::optional<plot::Figure> traceFigure(const FitReportData& data);
std::optional<plot::Figure> designFigure(const FitReportData& data);

// The colour of distinct minimum `group` in the multi-start figure and table.
plot::Color groupColor(int group);

// Whether a start's fit ended at a minimum: it did not fail, and its final
// objective is a number.
bool reachedMinimum(const StartResult& start);
// Whether a start's fit ended with an objective (it did not fail), in a
// counted minimum or not.
bool endedWithObjective(const StartResult& start);

// The starts of the multi-start run by final objective, ties in their order,
// the starts that reached no minimum last: the ranks of the multi-start
// figure and table.
std::vector<StartResult> startsByObjective(const FitReportData& data);

}  // namespace vrfb::figures

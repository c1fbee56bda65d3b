#include "figures/figures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace vrfb::figures {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const plot::Color kMeasured = plot::rgb(0x0072b2);
const plot::Color kSimulated = plot::rgb(0xd55e00);
const plot::Color kReference = plot::rgb(0x555555);
const plot::Color kEstimate = plot::rgb(0xd55e00);
const plot::Color kIntervalFill = plot::rgb(0x0072b2, 0.14);

plot::Series points(std::string label, const plot::Color& color, bool hollow) {
  plot::Series s;
  s.label = std::move(label);
  s.color = color;
  s.line = plot::LineStyle::None;
  s.marker = plot::Marker::Circle;
  s.markerSize = 2.4;
  s.hollow = hollow;
  return s;
}

// Integer positions (starts, iterations) get whole-number ticks.
int integerTicks(int span) { return std::clamp(span, 1, 8); }

// σ in mV; 0 when the data hold no σ².
double sigmaInMillivolts(const FitReportData& data) {
  return data.summary.sigma2 && *data.summary.sigma2 > 0 ? std::sqrt(*data.summary.sigma2) * 1e3
                                                         : 0.0;
}

// The end of the one symmetric residual scale of all stages (mV): a little
// beyond the largest residual of a simulated row, and σ.
double residualLimit(const std::vector<StageFit>& stages, double sigma) {
  double largest = sigma;
  for (const StageFit& stage : stages) {
    for (const FitRow& row : stage.rows) {
      if (row.measured && row.simulated) largest = std::max(largest, std::fabs(row.residual) * 1e3);
    }
  }
  return largest > 0 ? largest * 1.12 : 1.0;
}

// A stage's voltages against its time: the measured points (hollow where a
// row does not count), the simulated curve over them, the cut-off voltage.
plot::Panel voltagePanel(const StageFit& stage, int column) {
  plot::Panel top;
  top.title = stage.name;
  top.y.label = "voltage (V)";
  top.xGroup = column;
  plot::Series simulated;
  simulated.label = "simulated";
  simulated.color = kSimulated;
  simulated.lineWidth = 1.8;
  plot::Series measured = points("measured", kMeasured, false);
  plot::Series notCounted = points("measured, not counted", kMeasured, true);
  for (const FitRow& row : stage.rows) {
    simulated.x.push_back(row.time);
    simulated.y.push_back(row.simulated ? *row.simulated : kNaN);
    if (row.measured) {
      plot::Series& m = row.counted ? measured : notCounted;
      m.x.push_back(row.time);
      m.y.push_back(*row.measured);
    }
  }
  // The curve over the points, so that a misfit shows as a gap between them.
  top.series.push_back(measured);
  if (!notCounted.x.empty()) top.series.push_back(notCounted);
  top.series.push_back(simulated);
  plot::ReferenceLine cutoff;
  cutoff.value = stage.cutoffVoltage;
  cutoff.color = kReference;
  // Named in the legend: a label on the line would sit where the curve
  // meets it.
  cutoff.legend = "cut-off " + plot::formatFixed(stage.cutoffVoltage, 2) + " V";
  top.lines.push_back(cutoff);
  return top;
}

// A stage's residuals in mV on the common scale ±limit, with lines at 0 and
// ±σ; rows measured past the simulated end are named in the title.
plot::Panel residualPanel(const StageFit& stage, int column, double sigma, double limit) {
  plot::Panel bottom;
  bottom.y.label = "residual (mV)";
  bottom.x.label = "time (s)";
  bottom.xGroup = column;
  bottom.y.min = -limit;
  bottom.y.max = limit;
  bottom.legend = plot::LegendPosition::None;
  plot::Series res = points("", kMeasured, false);
  plot::Series resNotCounted = points("", kMeasured, true);
  int beyondEnd = 0;
  for (const FitRow& row : stage.rows) {
    if (row.measured && row.simulated) {
      plot::Series& r = row.counted ? res : resNotCounted;
      r.x.push_back(row.time);
      r.y.push_back(row.residual * 1e3);
    } else if (row.measured && row.counted) {
      ++beyondEnd;
    }
  }
  plot::ReferenceLine zero;
  zero.style = plot::LineStyle::Solid;
  zero.color = plot::rgb(0x888888);
  zero.lineWidth = 1;
  bottom.lines.push_back(zero);
  if (sigma > 0) {
    for (double s : {sigma, -sigma}) {
      plot::ReferenceLine l;
      l.value = s;
      l.style = plot::LineStyle::Dotted;
      l.color = plot::rgb(0x777777);
      l.label = s > 0 ? "+σ" : "";
      bottom.lines.push_back(l);
    }
  }
  bottom.series.push_back(res);
  if (!resNotCounted.x.empty()) bottom.series.push_back(resNotCounted);
  bottom.title = "residuals";
  if (beyondEnd > 0) {
    // Their residual is the whole measured voltage, far off this scale.
    bottom.title += " (" + std::to_string(beyondEnd) + (beyondEnd == 1 ? " row" : " rows") +
                    " past the simulated end count in full, off scale)";
  }
  return bottom;
}

// "← open" / "open →" in the top corner of a side where the interval is open.
plot::Note openNote(bool lowSide) {
  plot::Note note;
  note.xInPlotArea = note.yInPlotArea = true;
  note.x = lowSide ? 0.02 : 0.98;
  note.y = 0.97;
  note.anchor = lowSide ? plot::Anchor::Start : plot::Anchor::End;
  note.baseline = plot::Baseline::Below;
  note.text = lowSide ? "← open" : "open →";
  note.color = plot::rgb(0x9a3a00);
  note.bold = true;
  return note;
}

// One coefficient's profile: ΔSSE/σ² against D on a log axis, the 95 %
// interval shaded, the threshold and the estimate as lines.
plot::Panel profilePanel(const Profile& pr, bool withLegend) {
  plot::Panel p;
  p.title = pr.coefficient;
  p.x.label = "D";
  p.x.scale = plot::ScaleKind::Log;
  p.x.ticks = 4;
  p.y.label = "ΔSSE/σ²";
  double top = 0;
  for (double v : pr.deltaSse) {
    if (std::isfinite(v)) top = std::max(top, v);
  }
  p.y.min = 0;
  p.y.max = std::clamp(top * 1.05, pr.threshold * 1.5, pr.threshold * 4);
  p.legend = withLegend ? plot::LegendPosition::Auto : plot::LegendPosition::None;

  plot::Band band;
  band.from = pr.interval.low ? *pr.interval.low : -kInf;
  band.to = pr.interval.high ? *pr.interval.high : kInf;
  band.fill = kIntervalFill;
  band.legend = "95 % interval";
  p.bands.push_back(band);
  plot::ReferenceLine threshold;
  threshold.value = pr.threshold;
  threshold.label = plot::formatFixed(pr.threshold, 2);
  threshold.legend = "95 % threshold";
  p.lines.push_back(threshold);
  plot::ReferenceLine estimate;
  estimate.orientation = plot::ReferenceLine::Orientation::Vertical;
  estimate.value = pr.estimate;
  estimate.style = plot::LineStyle::Solid;
  estimate.color = kEstimate;
  estimate.legend = "estimate";
  p.lines.push_back(estimate);
  plot::Series curve = points("profile", kMeasured, false);
  curve.line = plot::LineStyle::Solid;
  curve.x = pr.D;
  curve.y = pr.deltaSse;
  p.series.push_back(curve);
  if (!pr.interval.low || pr.reachesLowerBound) p.notes.push_back(openNote(true));
  if (!pr.interval.high || pr.reachesUpperBound) p.notes.push_back(openNote(false));
  return p;
}

}  // namespace

plot::Color groupColor(int group) { return plot::categorical(group); }

bool reachedMinimum(const StartResult& start) {
  return start.group >= 0 && std::isfinite(start.objective);
}

bool endedWithObjective(const StartResult& start) {
  return start.group != kFailedStart && std::isfinite(start.objective);
}

std::vector<StartResult> startsByObjective(const FitReportData& data) {
  std::vector<StartResult> sorted = data.multistart;
  // Failed fits (and objectives that are not numbers) after all the others,
  // so that the order is a strict weak one whatever the values.
  std::stable_sort(sorted.begin(), sorted.end(), [](const StartResult& a, const StartResult& b) {
    if (endedWithObjective(a) != endedWithObjective(b)) return endedWithObjective(a);
    return endedWithObjective(a) && a.objective < b.objective;
  });
  return sorted;
}

namespace {

// Both stages' residuals of one experiment in mV on the common scale
// ±limit, each stage against its own clock, with lines at 0 and ±σ.
plot::Panel experimentResidualPanel(const ExperimentFit& e, double limit) {
  const double sigma = e.sigma && *e.sigma > 0 ? *e.sigma * 1e3 : 0.0;
  plot::Panel p = residualPanel(StageFit{}, -1, sigma, limit);
  p.series.clear();
  p.title = e.name + ": residuals";
  p.legend = plot::LegendPosition::Auto;
  for (std::size_t k = 0; k < e.stages.size(); ++k) {
    plot::Series r = points(k == 0 ? "charge" : "discharge", k == 0 ? kMeasured : kSimulated, false);
    for (const FitRow& row : e.stages[k].rows) {
      if (!row.measured || !row.simulated) continue;
      r.x.push_back(row.time);
      r.y.push_back(row.residual * 1e3);
    }
    p.series.push_back(r);
  }
  return p;
}

// A joint fit: one row per experiment (charge, discharge, residuals), the
// residuals of all on one scale.
plot::Figure jointFitFigure(const FitReportData& data) {
  plot::Figure f;
  f.columns = 3;
  f.width = 1200;
  f.height = 300.0 * static_cast<double>(data.experiments.size());
  std::vector<StageFit> all;
  for (const ExperimentFit& e : data.experiments) all.insert(all.end(), e.stages.begin(), e.stages.end());
  const double limit = residualLimit(all, 0.0);
  for (const ExperimentFit& e : data.experiments) {
    for (const StageFit& stage : e.stages) {
      plot::Panel v = voltagePanel(stage, -1);
      v.title = e.name + ": " + stage.name;
      v.x.label = "time (s)";
      f.panels.push_back(v);
    }
    f.panels.push_back(experimentResidualPanel(e, limit));
  }
  return f;
}

}  // namespace

plot::Figure fitFigure(const FitReportData& data) {
  if (data.experiments.size() >= 2) return jointFitFigure(data);
  plot::Figure f;
  const int stages = std::max<int>(1, static_cast<int>(data.stages.size()));
  f.columns = stages;
  f.width = 520.0 * stages;
  f.height = 640;
  f.rowHeights = {2.2, 1.0};
  const double sigma = sigmaInMillivolts(data);
  const double limit = residualLimit(data.stages, sigma);
  std::vector<plot::Panel> voltage, residual;
  for (int c = 0; c < static_cast<int>(data.stages.size()); ++c) {
    voltage.push_back(voltagePanel(data.stages[c], c));
    residual.push_back(residualPanel(data.stages[c], c, sigma, limit));
  }
  f.panels = voltage;
  f.panels.insert(f.panels.end(), residual.begin(), residual.end());
  return f;
}

std::optional<plot::Figure> profilesFigure(const FitReportData& data) {
  if (data.profiles.empty()) return std::nullopt;
  plot::Figure f;
  const int n = static_cast<int>(data.profiles.size());
  f.columns = std::min(n, 3);
  const int rows = (n + f.columns - 1) / f.columns;
  f.width = 1040;
  f.height = 290.0 * rows;
  for (int i = 0; i < n; ++i) f.panels.push_back(profilePanel(data.profiles[i], i == 0));
  return f;
}

std::optional<plot::Figure> multistartFigure(const FitReportData& data) {
  // The starts whose fit ended at a minimum; failed ones (sorted last) have
  // no place on the objective axis.
  std::vector<StartResult> sorted = startsByObjective(data);
  while (!sorted.empty() && !reachedMinimum(sorted.back())) sorted.pop_back();
  if (sorted.empty()) return std::nullopt;
  plot::Figure f;
  f.width = 1040;
  f.height = 360;
  plot::Panel p;
  p.title = "Final objective of each start, sorted";
  p.x.label = "start, by final objective";
  const int n = static_cast<int>(sorted.size());
  p.x.min = 0.5;
  p.x.max = n + 0.5;
  p.x.ticks = integerTicks(n);
  p.y.label = "objective";
  p.y.scale = plot::ScaleKind::Log;
  plot::Series all;
  all.color = plot::rgb(0xbbbbbb);
  all.lineWidth = 1;
  std::map<int, plot::Series> groups;
  for (int i = 0; i < n; ++i) {
    all.x.push_back(i + 1);
    all.y.push_back(sorted[i].objective);
    const int g = sorted[i].group;
    auto [it, made] = groups.try_emplace(g);
    plot::Series& s = it->second;
    if (made) {
      s = points("", groupColor(g), false);
      s.markerSize = 4;
    }
    s.x.push_back(i + 1);
    s.y.push_back(sorted[i].objective);
  }
  p.series.push_back(all);
  for (auto& [g, s] : groups) {
    const std::size_t count = s.x.size();
    s.label = "minimum " + std::to_string(g + 1) + " (" + std::to_string(count) +
              (count == 1 ? " start)" : " starts)");
    p.series.push_back(s);
  }
  p.legend = plot::LegendPosition::TopLeft;
  f.panels.push_back(p);
  return f;
}

std::optional<plot::Figure> traceFigure(const FitReportData& data) {
  if (data.trace.empty()) return std::nullopt;
  plot::Figure f;
  f.width = 1040;
  f.height = 330;
  plot::Panel p;
  p.title = "Objective at each iteration" +
            (data.summary.method.empty() ? std::string() : " (" + data.summary.method + ")");
  p.x.label = "iteration";
  const int n = static_cast<int>(data.trace.size());
  p.x.ticks = integerTicks(n - 1);
  if (n == 1) {
    p.x.min = -0.5;
    p.x.max = 0.5;
  }
  p.y.label = "objective";
  p.y.scale = plot::ScaleKind::Log;
  plot::Series s = points("", kMeasured, false);
  s.line = plot::LineStyle::Solid;
  for (int i = 0; i < n; ++i) {
    s.x.push_back(i);
    s.y.push_back(data.trace[i]);
  }
  p.series.push_back(s);
  p.legend = plot::LegendPosition::None;
  f.panels.push_back(p);
  return f;
}

namespace {

// The candidates with a prediction, by current.
std::vector<const DesignCandidate*> predictedByCurrent(const Design& d) {
  std::vector<const DesignCandidate*> ok;
  for (const DesignCandidate& c : d.candidates) {
    if (!c.relativeSe.empty()) ok.push_back(&c);
  }
  std::stable_sort(ok.begin(), ok.end(), [](const DesignCandidate* a, const DesignCandidate* b) {
    return a->current < b->current;
  });
  return ok;
}

// The vertical range holding every positive value drawn, today's dashed
// lines included, with a margin.
void fitDesignRange(plot::Panel& p) {
  double lowest = kInf, highest = 0;
  for (const plot::Series& s : p.series) {
    for (double v : s.y) {
      if (!(std::isfinite(v) && v > 0)) continue;
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  for (const plot::ReferenceLine& l : p.lines) {
    lowest = std::min(lowest, l.value);
    highest = std::max(highest, l.value);
  }
  if (highest > 0) {
    p.y.min = lowest / 1.3;
    p.y.max = highest * 1.3;
  }
}

}  // namespace

std::optional<plot::Figure> designFigure(const FitReportData& data) {
  if (!data.design) return std::nullopt;
  const Design& d = *data.design;
  const std::vector<const DesignCandidate*> ok = predictedByCurrent(d);
  if (ok.empty()) return std::nullopt;
  plot::Figure f;
  f.width = 1040;
  f.height = 420;
  plot::Panel p;
  p.title = "Relative standard error of each D with one more experiment (dashed: today)";
  p.x.label = "current of the planned experiment (A)";
  p.x.scale = plot::ScaleKind::Log;
  p.y.label = "relative standard error";
  p.y.scale = plot::ScaleKind::Log;
  const std::size_t P = d.today.size();
  for (std::size_t k = 0; k < P; ++k) {
    plot::Series s = points(k < data.summary.coefficients.size() ? data.summary.coefficients[k].name
                                                                  : "x" + std::to_string(k + 1),
                            plot::categorical(static_cast<int>(k)), false);
    s.line = plot::LineStyle::Solid;
    s.markerSize = 3.5;
    for (const DesignCandidate* c : ok) {
      s.x.push_back(c->current);
      s.y.push_back(k < c->relativeSe.size() ? c->relativeSe[k] : kNaN);
    }
    p.series.push_back(s);
    if (std::isfinite(d.today[k]) && d.today[k] > 0) {
      plot::ReferenceLine today;
      today.value = d.today[k];
      today.color = plot::categorical(static_cast<int>(k));
      p.lines.push_back(today);
    }
  }
  if (ok.size() == 1) {
    p.x.min = ok.front()->current / 2;
    p.x.max = ok.front()->current * 2;
  }
  fitDesignRange(p);
  p.legend = plot::LegendPosition::Auto;
  f.panels.push_back(p);
  return f;
}

}  // namespace vrfb::figures

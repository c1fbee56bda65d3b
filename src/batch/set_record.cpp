/*
 * Converts the record of one batch set to JSON text and back, and decides whether a recorded run
 * matches the present one. recordText and parseRecord are mirror images: a key added or renamed in
 * one must be changed in the other, and a change that old records cannot satisfy needs a new
 * kFormat. Reading is all or nothing, with no record returned for text that does not fit. The
 * comparison looks at what went into a run, not at its results.
 */
#include "batch/set_record.h"

#include <cmath>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

namespace vrfb::batch {

using nlohmann::json;

namespace {

// The record's format; a record of another one is not read.
constexpr int kFormat = 1;

// JSON has no NaN or infinity, so both become null. numberOf reads null back as NaN, which means
// an infinity does not survive the round trip.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

double numberOf(const json& v) {
  return v.is_number() ? v.get<double>() : std::numeric_limits<double>::quiet_NaN();
}

json fiveNumbers(const double* v) {
  json a = json::array();
  for (int k = 0; k < kCoefficients; ++k) a.push_back(number(v[k]));
  return a;
}

// at() throws when the array is too short, which makes parseRecord reject the record; an element
// that is not a number becomes NaN instead.
void readFive(const json& a, double* v) {
  for (int k = 0; k < kCoefficients; ++k) v[k] = numberOf(a.at(k));
}

// An array of pairs rather than an object, because an object would sort the names and the order of
// the digests would be lost.
json digestsJson(const Digests& d) {
  json a = json::array();
  for (const auto& [name, sha] : d) a.push_back(json::array({name, sha}));
  return a;
}

Digests digestsOf(const json& a) {
  Digests d;
  for (const json& e : a) d.emplace_back(e.at(0).get<std::string>(), e.at(1).get<std::string>());
  return d;
}

json optionsJson(const SetOptions& o) {
  return {{"method", o.method},         {"uncertainty", o.uncertainty},
          {"multistart", o.multistart}, {"jacobian", o.jacobian},
          {"report", o.report},
          {"version", o.version}};
}

SetOptions optionsOf(const json& j) {
  SetOptions o;
  o.method = j.at("method").get<std::string>();
  o.uncertainty = j.at("uncertainty").get<bool>();
  o.multistart = j.at("multistart").get<int>();
  // The one option that may be absent from a record; a missing key among the others throws and the
  // record is not read.
  o.jacobian = j.value("jacobian", std::string());
  o.report = j.at("report").get<std::string>();
  o.version = j.at("version").get<std::string>();
  return o;
}

}  // namespace

std::string recordPath(const std::string& dir, const std::string& set) {
  return dir + "/" + kBatchFolder + "/" + set + ".json";
}

std::string recordText(const SetRecord& r) {
  json j = {{"format", kFormat},
            {"set", r.set},
            {"outcome", r.ok ? "ok" : "failed"},
            {"message", r.message},
            {"status", r.status},
            {"before_computing", r.beforeComputing},
            {"options", optionsJson(r.options)},
            {"inputs", digestsJson(r.inputs)},
            {"outputs", digestsJson(r.outputs)},
            {"objective", number(r.objective)},
            {"D", fiveNumbers(r.D)},
            {"with_uncertainty", r.withUncertainty},
            {"relative_standard_error_D", fiveNumbers(r.relativeError)},
            {"profile_low_D", fiveNumbers(r.profileLow)},
            {"profile_high_D", fiveNumbers(r.profileHigh)},
            {"simulations", r.simulations},
            {"seconds", number(r.seconds)},
            {"notes", r.notes}};
  // Without the replace handler, dump throws on text that is not UTF-8, such as a folder name with
  // arbitrary bytes. Invalid bytes become U+FFFD, so such a name reads back changed.
  return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<SetRecord> parseRecord(const std::string& text) {
  try {
    const json j = json::parse(text);
    // Checked before the other keys, so that a record of another format is not interpreted by this
    // one's rules.
    if (j.at("format").get<int>() != kFormat) return std::nullopt;
    SetRecord r;
    r.set = j.at("set").get<std::string>();
    // Any outcome other than "ok" reads as failed.
    r.ok = j.at("outcome").get<std::string>() == "ok";
    r.message = j.at("message").get<std::string>();
    r.status = j.at("status").get<int>();
    r.beforeComputing = j.at("before_computing").get<bool>();
    r.options = optionsOf(j.at("options"));
    r.inputs = digestsOf(j.at("inputs"));
    r.outputs = digestsOf(j.at("outputs"));
    r.objective = numberOf(j.at("objective"));
    readFive(j.at("D"), r.D);
    r.withUncertainty = j.at("with_uncertainty").get<bool>();
    readFive(j.at("relative_standard_error_D"), r.relativeError);
    readFive(j.at("profile_low_D"), r.profileLow);
    readFive(j.at("profile_high_D"), r.profileHigh);
    r.simulations = j.at("simulations").get<long>();
    r.seconds = numberOf(j.at("seconds"));
    r.notes = j.at("notes").get<std::vector<std::string>>();
    return r;
  } catch (const std::exception&) {
    // Covers broken JSON, missing keys and wrong types alike; the partly filled record is dropped.
    return std::nullopt;
  }
}

// A message counts only where the run ended before computing. If the record holds such a message
// and the present state has none, or a different one, the two do not match even with equal inputs
// and options. A message from a failure during computing is ignored, as are the outcome and the
// outputs, so a caller who cares about those must check them separately.
bool sameInputsAndOptions(const SetRecord& recorded, const SetRecord& now) {
  const std::string recordedEarly = recorded.beforeComputing ? recorded.message : "";
  const std::string nowEarly = now.beforeComputing ? now.message : "";
  return recorded.options == now.options && recorded.inputs == now.inputs &&
         recordedEarly == nowEarly;
}

}  // namespace vrfb::batch

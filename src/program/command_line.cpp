/*
 * Turns argv into a CommandLine in three passes. usageError() checks each argument against the
 * option table, so a faulty one gets a one-line message. CLI11, set up from the same table, then
 * collects the values and handles help and version. parseCommandLine() copies them into the fields
 * and conflict() checks the combinations. Later passes rely on earlier ones: the conversions are
 * dereferenced without a test because usageError() has already accepted the text. A returned
 * status means that the program should end with it.
 */
#include "program/command_line.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string_view>

#include "cell/run_settings.h"
#include "estimation/report.h"
#include "estimation/run_inputs.h"
#include "io/free_format.h"
#include "io/standard_streams.h"
#include "parallel/worker_pool.h"
#include "program/exit.h"

namespace vrfb::program {

namespace {

// A file's name as the help shows it.
std::string named(const char* file) { return std::string("\"") + file + "\""; }

std::string description() {
  return "Estimates the membrane diffusion coefficients of V2+, V3+, V4+, V5+ and protons of a "
         "vanadium redox flow cell by fitting a two-stage (charge, discharge) simulation to the "
         "measured voltages. Reads " +
         named(estimation::kVoltageFile) + ", " + named(estimation::kBoundsFile) + ", " +
         named(estimation::kGuessFile) + ", " + named(cell::kDaeInputFile) + " and " +
         named(cell::kConditionsFile) + " in the current directory and writes " +
         named(estimation::kResultFile) + " there.";
}

// A positive decimal integer (digits only), saturated at the largest int;
// none otherwise.
std::optional<int> positiveInteger(std::string_view text) {
  // Tested apart because the loop would accept an empty text without looking at a digit.
  if (text.empty()) return std::nullopt;
  constexpr int kLargest = std::numeric_limits<int>::max();
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The test comes before the multiplication, so the int cannot overflow. With the largest int
    // 2147483647, 214748364 followed by 7 still fits exactly, while followed by 8 it is set to the
    // largest. Once there, each further digit keeps it there.
    value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
  }
  // Refuses "0" and "000", which consist of digits but are not positive.
  if (value < 1) return std::nullopt;
  return value;
}

// "a whole number from 1 to <most>"
std::string wholeNumberUpTo(int most) { return "a whole number from 1 to " + std::to_string(most); }

// A positive finite decimal number (in full: no trailing text); none otherwise.
std::optional<double> positiveReal(std::string_view text) {
  // strtod needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string s(text);
  // strtod would skip leading white space, so " 1" has to be refused here.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an older value could be mistaken
  // for one.
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // The end test refuses trailing text such as "0.1A". strtod also reads "inf" and "nan", which
  // the finite test refuses.
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v) || !(v > 0)) {
    return std::nullopt;
  }
  return v;
}

// "0.025,0.05,0.1": 1 to kMaxDesignCurrents positive finite numbers; none
// when any is not.
std::optional<std::vector<double>> currentList(std::string_view text) {
  std::vector<double> currents;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    // Without a further comma the length is npos, which takes the rest of the text. An empty
    // piece, as in "0.1,,0.2" or after a final comma, is not a number and makes the whole list
    // invalid.
    const auto v = positiveReal(text.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (!v) return std::nullopt;
    currents.push_back(*v);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  if (static_cast<int>(currents.size()) > kMaxDesignCurrents) return std::nullopt;
  return currents;
}

// One option of the table. An option with a value takes one of `choices`,
// or what `accepts` accepts, or, with neither, a whole number from 1 to
// `most` (0: any non-empty text). A repeatable option may be given more
// than once, each value kept.
struct Option {
  // The long spelling, which is also the key of the value in the maps that parse() fills.
  std::string name;       // "--simulate"
  std::string valueName;  // empty: a flag without a value
  std::string help;
  std::vector<std::string> choices = {};
  // The largest whole number allowed; it counts only when both `accepts` and `choices` are unset.
  int most = 0;
  std::string expected = "";  // what the value may be, for the message
  bool (*accepts)(std::string_view) = nullptr;
  bool repeatable = false;

  // The first rule that is set decides: `accepts`, then `choices`, then `most`. A row that sets
  // more than one is judged by the first alone.
  bool takes(std::string_view value) const {
    if (accepts != nullptr) return accepts(value);
    if (!choices.empty()) {
      for (const std::string& c : choices) {
        if (value == c) return true;
      }
      return false;
    }
    if (most > 0) {
      // A number too large for an int arrives as the largest int, so it fails this comparison
      // instead of wrapping round to a small one.
      const auto n = positiveInteger(value);
      return n && *n <= most;
    }
    return !value.empty();
  }
};

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kHelpShort = "-h";
constexpr std::string_view kVersion = "--version";

// The one table behind the checks, the parser, the help and the list in error messages. A new
// option needs a row here and a line in parseCommandLine() that copies its value. It is built on
// the first call and does not change afterwards, so pointers to its rows stay valid.
const std::vector<Option>& options() {
  static const std::vector<Option> table = {
      {"--simulate", "",
       "Run one simulation at the point of " + named(estimation::kGuessFile) +
           ", without optimisation, and print it as CSV with the objective on the last line"},
      {"--threads", "N",
       "Run the six simulations of each evaluation on N threads (1 to " +
           std::to_string(parallel::WorkerPool::kMaxThreads) +
           "; default: the number of hardware threads; 1: everything on the main thread). The "
           "output is the same for every N",
       {}, parallel::WorkerPool::kMaxThreads, wholeNumberUpTo(parallel::WorkerPool::kMaxThreads)},
      {"--method", "NAME",
       "The estimation method: sqp (the default: the SQP optimizer with a forward-difference "
       "gradient) or least-squares (a bounded trust-region fit of the residuals, with the "
       "uncertainty)",
       {"least-squares", "sqp"}, 0, "least-squares or sqp"},
      {"--uncertainty", "",
       "After the fit: standard errors, correlations, the weakest direction and profile "
       "intervals of the coefficients"},
      {"--multistart", "K",
       "Fit also from K starting points spread over the bounds (a Sobol sequence) besides " +
           named(estimation::kGuessFile) + ", and take the best",
       {}, kMaxStarts, "the number of further starts, " + wholeNumberUpTo(kMaxStarts)},
      {"--jacobian", "SOURCE",
       "Where the Jacobian of --method least-squares, of --uncertainty and of --multistart's "
       "analysis comes from: sensitivities (the default: the derivatives the integrator "
       "computes along with the simulation) or differences (of simulations at nearby points)",
       {"sensitivities", "differences"}, 0, "sensitivities or differences"},
      {"--report", "DIR",
       "Write report.json, fit.csv, the figures and report.html into the folder DIR (made if "
       "missing; it holds one report, which the next report replaces whole)",
       {}, 0, "a folder name"},
      {"--experiment", "DIR",
       "A folder of one experiment (its " + named(estimation::kVoltageFile) + " and " +
           named(cell::kConditionsFile) + ", and a " + named(cell::kDaeInputFile) +
           " of its own if it has one) for a joint fit of all the experiments given, " +
           "which share the coefficients and the current folder's " +
           named(estimation::kBoundsFile) + ", " + named(estimation::kGuessFile) + " and " +
           named(cell::kDaeInputFile) + "; repeat it for each experiment (1 to " +
           std::to_string(estimation::kMaxExperiments) + ")",
       {}, 0, "a folder name", nullptr, true},
      {"--weighting", "NAME",
       "How the experiments of a joint fit (two or more --experiment) are weighted: equal (the "
       "default) or noise (each by "
       "one over its own noise, estimated at a first equal-weight fit, and the fit repeated "
       "once with those weights)",
       {"equal", "noise"}, 0, "equal or noise"},
      {"--design-currents", "I1,I2,...",
       "After the fit (with the uncertainty): the standard errors predicted for one more "
       "experiment of the same cell at each of these currents (in A), ranked by the "
       "determinant of the information they add",
       {}, 0,
       "positive currents in A separated by commas (1 to " + std::to_string(kMaxDesignCurrents) +
           " of them, such as 0.025,0.1)",
       [](std::string_view v) { return currentList(v).has_value(); }},
      {"--batch", "DIR",
       "Fit every data set in DIR (each subfolder holding " + named(estimation::kVoltageFile) +
           ", a working folder of its own) with the other options, skip those already fitted, "
           "and write the summary batch.csv, batch.json and batch.html into DIR",
       {}, 0, "a folder name"},
      {"--force", "", "With --batch: fit every set again, also those already fitted"},
      {"--verbose", "", "With --batch: print each set's console transcript"},
      {std::string(kHelp), "", "Print this help message and exit"},
      {std::string(kVersion), "", "Display program version information and exit"},
  };
  return table;
}

// "the options are --simulate, --threads, --help and --version"
std::string optionList() {
  std::string list = "the options are ";
  const std::vector<Option>& table = options();
  for (std::size_t k = 0; k < table.size(); ++k) {
    // The separator goes before each name but the first, and " and " goes before the last.
    if (k > 0) list += k + 1 == table.size() ? " and " : ", ";
    list += table[k].name;
  }
  return list;
}

std::string shown(std::string_view arg) { return io::quoted(arg); }

// Finds a row by its exact name, with "-h" leading to the row of --help. No abbreviations are
// accepted, and an unknown name gives null.
const Option* findOption(std::string_view name) {
  for (const Option& o : options()) {
    if (name == o.name || (o.name == kHelp && name == kHelpShort)) return &o;
  }
  return nullptr;
}

// The option an argument names with "=" and its value ("--threads=4");
// none when it names no option, or only by its short spelling.
const Option* optionWithValue(std::string_view arg, std::string_view& value) {
  // Only the first "=" splits, so "--report=a=b" has the value "a=b".
  const std::size_t eq = arg.find('=');
  if (eq == std::string_view::npos) return nullptr;
  const std::string_view name = arg.substr(0, eq);
  const Option* o = findOption(name);
  if (o == nullptr || name != o->name) return nullptr;  // the short spelling takes no "="
  value = arg.substr(eq + 1);
  return o;
}

// The first argument that is not an option, or not given as its option
// takes it, as a one-line usage message; none when the command line is sound.
std::optional<std::string> usageError(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's name. The first fault found is the one reported.
  for (int k = 1; k < argc; ++k) {
    // This pass runs before the parser, so a faulty argument is reported even when --help is also
    // given.
    const std::string_view arg = argv[k];
    std::string_view value;
    const Option* o = findOption(arg);
    if (o != nullptr) {
      if (o->valueName.empty()) continue;
      if (k + 1 >= argc) {
        return "the option " + o->name + " needs a value (" + o->name + " " + o->valueName + ")";
      }
      // The next argument is the value whatever it looks like, and the loop then steps over it.
      // "--threads --force" is therefore reported as a bad value of --threads.
      value = argv[++k];
    } else if ((o = optionWithValue(arg, value)) != nullptr && o->valueName.empty()) {
      // A flag written with "=", such as "--force=1", ends up here.
      return "the option " + o->name + " takes no value, found " + shown(arg);
    }
    if (o == nullptr) {
      // A lone "-" is too short to be an option and falls through to the message for unexpected
      // arguments.
      if (arg.size() > 1 && arg[0] == '-') return "unknown option " + shown(arg) + "; " + optionList();
      return "unexpected argument " + shown(arg) + "; vrfbfit takes no arguments, and " +
             optionList();
    }
    // `o` is not null here: the branch above returned for every argument that names no option.
    if (!o->takes(value)) return "the option " + o->name + " takes " + o->expected + ", found " + shown(value);
  }
  return std::nullopt;
}

// The parser, from the same table: a flag or a value per option. Returns
// the status when it ends the program (help, version, an error it found).
std::optional<int> parse(int argc, char** argv, const char* version,
                         std::map<std::string, bool>& flags,
                         std::map<std::string, std::string>& values,
                         std::map<std::string, std::vector<std::string>>& lists) {
  CLI::App app{description(), "vrfbfit"};
  for (const Option& o : options()) {
    // Adding these from the table as well would define the same names twice. CLI11 brings --help
    // itself, and --version is set below.
    if (o.name == kHelp || o.name == kVersion) continue;  // the parser's own
    if (o.valueName.empty()) {
      // The parser keeps a reference to the map's element and writes through it later. References
      // into a std::map stay valid while further entries are inserted.
      app.add_flag(o.name, flags[o.name], o.help);
    } else if (o.repeatable) {
      // Each occurrence takes one folder and all occurrences are kept, so "--experiment a
      // --experiment b" gives the list a, b.
      app.add_option(o.name, lists[o.name], o.help)
          ->type_name(o.valueName)
          ->expected(1)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else {
      app.add_option(o.name, values[o.name], o.help)->type_name(o.valueName);
    }
  }
  app.set_version_flag(std::string(kVersion), std::string("vrfbfit ") + version);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with status 0; anything else is a usage error.
    if (e.get_exit_code() != 0) return fail({kExitUsage, io::escaped(e.what()) + "; " + optionList()});
    const int status = app.exit(e);
    // Printed help or version text can still fail to reach its target, for instance on a full
    // disk. That must not end with status 0.
    if (const int reason = io::streamFailure(stdout)) {
      return fail({kExitWrite, std::string("cannot write to standard output (") + std::strerror(reason) + ")"});
    }
    return status;
  }
  for (const Option& o : options()) {
    // Binding created an empty entry for each option with a value. Removing those not given lets
    // the caller use count() to ask whether an option was given.
    if (!o.valueName.empty() && !o.repeatable && app.count(o.name) == 0) values.erase(o.name);
  }
  return std::nullopt;
}

}  // namespace

bool CommandLine::asksForAnalysis() const { return asksForFitAnalysis() || batch.has_value(); }

// Asks what was typed, not what it needs: "--method sqp" and --jacobian count here but not in
// asksForFitAnalysis(). conflict() uses it so that --simulate refuses them too.
bool CommandLine::givesAnalysisOption() const {
  return method.has_value() || uncertainty || multistart > 0 || jacobian.has_value() ||
         report.has_value() || !experiments.empty() || weighting.has_value() ||
         !designCurrents.empty();
}

// Comparing an unset method with a string gives false, so no separate test for a missing --method
// is needed.
bool CommandLine::computesJacobian() const {
  return method == "least-squares" || uncertainty || multistart > 0 || !designCurrents.empty();
}

// Tells whether a fit needs the analysis steps. "--method sqp" alone does not, as it names the
// default.
bool CommandLine::asksForFitAnalysis() const {
  return method == "least-squares" || uncertainty || multistart > 0 || report.has_value() ||
         !experiments.empty() || weighting.has_value() || !designCurrents.empty();
}

namespace {

// The arguments of a run in one folder: the batch's own options (and
// their values) left out.
std::vector<std::string> runArgumentsOf(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& a = arguments[k];
    // "--batch=DIR" is one argument, while "--batch DIR" below is two, and both must go with their
    // value. "--batch d --threads 4 --force" leaves "--threads 4".
    if (a == "--force" || a == "--verbose" || a.rfind("--batch=", 0) == 0) continue;
    if (a == "--batch") {
      // Steps over the folder name, which would otherwise stay behind as a stray argument.
      ++k;
      continue;
    }
    kept.push_back(a);
  }
  return kept;
}

// The same experiment folder given twice: the first such pair, by the
// folders' lexically normal paths.
std::optional<std::string> repeatedExperiment(const std::vector<std::string>& folders) {
  // Works on the text of the path alone: "a/./b/" and "a/b" come out equal, but a symbolic link is
  // not followed. The root "/" keeps its slash because of the length test.
  auto normal = [](const std::string& f) {
    std::string n = std::filesystem::path(f).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
  };
  // The outer index is the later folder, so for x, y, x the pair found is the first and the third.
  for (std::size_t b = 1; b < folders.size(); ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      if (normal(folders[a]) != normal(folders[b])) continue;
      // Both spellings are shown only when they differ, as the user might not see "a" and "./a" as
      // one folder.
      const std::string as = folders[a] == folders[b] ? "" : " (as " + shown(folders[a]) + " and " + shown(folders[b]) + ")";
      return "the experiment folder " + shown(folders[b]) + " is given twice" + as +
             "; give each experiment once";
    }
  }
  return std::nullopt;
}

// The combinations of options that are usage errors; none when sound.
std::optional<std::string> conflict(const CommandLine& c) {
  // Groups the options of a joint fit so that the --simulate message names the group that applies.
  const bool jointOption = !c.experiments.empty() || c.weighting || !c.designCurrents.empty();
  // The order of the tests inside decides the message when several conflicts are present: --batch
  // first, then the joint options, then the rest.
  if (c.simulate && (c.givesAnalysisOption() || c.batch)) {
    if (c.batch) return "the option --simulate runs one simulation and takes no --batch";
    if (jointOption) {
      return "the option --simulate runs one simulation and takes none of --experiment, "
             "--weighting and --design-currents";
    }
    return "the option --simulate runs one simulation and takes none of --method, "
           "--uncertainty, --multistart, --jacobian and --report";
  }
  // "--method sqp --jacobian differences" is refused here, since that fit computes no Jacobian for
  // the choice to act on.
  if (c.jacobian && !c.computesJacobian()) {
    return "the option --jacobian chooses the Jacobian of the least-squares fit and the "
           "uncertainty, and needs --method least-squares, --uncertainty or --multistart";
  }
  if (!c.batch && c.force) return "the option --force fits the sets of a batch again and needs --batch DIR";
  if (!c.batch && c.verbose) return "the option --verbose shows the transcripts of a batch and needs --batch DIR";
  if (c.batch && !c.experiments.empty()) {
    return "the option --experiment names the experiments of one joint fit and takes no --batch";
  }
  // With fewer than two experiments there is nothing to weigh against each other. The test applies
  // to "--weighting equal" as well, although that is the default.
  if (c.weighting && c.experiments.size() < 2) {
    return "the option --weighting weighs the experiments of a joint fit and needs two or more "
           "--experiment DIR";
  }
  if (static_cast<int>(c.experiments.size()) > estimation::kMaxExperiments) {
    return "the option --experiment takes 1 to " + std::to_string(estimation::kMaxExperiments) +
           " experiment folders, found " + std::to_string(c.experiments.size());
  }
  return repeatedExperiment(c.experiments);
}

}  // namespace

// Returns a status when the program should end, whether after help or after an error, and none
// when `commandLine` is ready for use. A conflict is found only after the fields are filled, so
// they may hold values even when a status is returned.
std::optional<int> parseCommandLine(int argc, char** argv, const char* version,
                                    CommandLine& commandLine) {
  if (auto m = usageError(argc, argv)) return fail({kExitUsage, *m});
  std::map<std::string, bool> flags;
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> lists;
  if (auto status = parse(argc, argv, version, flags, values, lists)) return status;

  CommandLine& c = commandLine;
  c.simulate = flags["--simulate"];
  c.uncertainty = flags["--uncertainty"];
  // The text has passed usageError(), so the conversion gives a number within the option's range.
  // Without the option, the number of hardware threads is used.
  c.threads = values.count("--threads") ? *positiveInteger(values["--threads"])
                                        : parallel::WorkerPool::hardwareThreads();
  if (values.count("--method")) c.method = values["--method"];
  if (values.count("--multistart")) c.multistart = *positiveInteger(values["--multistart"]);
  if (values.count("--jacobian")) c.jacobian = values["--jacobian"];
  if (values.count("--report")) c.report = values["--report"];
  if (values.count("--batch")) c.batch = values["--batch"];
  // Without --experiment this is an empty list, which the tests elsewhere read as "not a joint
  // fit".
  c.experiments = lists["--experiment"];
  if (values.count("--weighting")) c.weighting = values["--weighting"];
  if (values.count("--design-currents")) c.designCurrents = *currentList(values["--design-currents"]);
  c.force = flags["--force"];
  c.verbose = flags["--verbose"];
  // Keeps the arguments as given, without the program's name; the batch summary takes its
  // arguments from here.
  for (int k = 1; k < argc; ++k) c.arguments.push_back(argv[k]);
  c.runArguments = runArgumentsOf(c.arguments);
  // Comes last because it judges the filled fields together, which checking one argument at a time
  // cannot do.
  if (auto m = conflict(c)) return fail({kExitUsage, *m});
  return std::nullopt;
}

}  // namespace vrfb::program

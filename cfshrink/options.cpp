/*
 * Turns the argument list into a CommandLine in one pass. Anything not shaped like an option is a
 * path, and after "--" every argument is a path. Value options (-p/--pattern, -j/--jobs) go
 * through one validator and flags through another, and the first bad argument returns at once as a
 * usage error with its message. Help and version are acted on only after the whole line has
 * parsed, and then win even without a PATH. Otherwise at least one path is required, and the
 * default pattern is filled in only when no -p was given.
 */
#include "cfshrink/options.h"

#include <charconv>

namespace cfshrink {
namespace {

// Used only when no -p/--pattern was given, so giving -p replaces this default rather than adding
// to it: "-p *.xls" alone no longer shrinks *.doc files.
constexpr char kDefaultPattern[] = "*.doc";

// Accepts only a whole decimal number from 1 to kMaxJobs. from_chars stops at the first non-digit,
// so "4x" leaves ptr short of end and is refused. So are "", "0", "-1" (from_chars takes no sign
// for unsigned) and values overflowing unsigned. `jobs` is left unchanged on failure.
bool ParseJobs(const std::string& text, unsigned& jobs) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 1 || value > kMaxJobs) return false;
  jobs = value;
  return true;
}

// A pattern names files inside one directory; a separator would make the
// search look somewhere else than the directory being walked.
bool ValidPattern(const std::string& p) {
  // Both '/' and '\\' count as separators, and an empty glob is refused as well.
  return !p.empty() && p.find_first_of("/\\") == std::string::npos;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, unsigned default_jobs) {
  CommandLine cl;
  Options& o = cl.options;
  // Clamps the caller's default into 1..kMaxJobs: a default of 0 gives 1 and 1000 gives 256. An
  // explicit -j later overwrites this and is checked by ParseJobs instead of being clamped.
  o.jobs = default_jobs < 1 ? 1 : (default_jobs > kMaxJobs ? kMaxJobs : default_jobs);
  // Recorded rather than acted on at once, so a later bad option still fails first and help or
  // version take effect only after the whole line parsed.
  bool help = false;
  bool version = false;

  // Marks the result as a usage error and returns a copy of it; every caller writes `return
  // fail(...)`, so parsing stops at the first error.
  auto fail = [&cl](std::string message) {
    cl.action = Action::kUsageError;
    cl.error = std::move(message);
    return cl;
  };
  // Applies an option that takes a value; returns an error text or "".
  auto apply_value = [&o](char opt, const std::string& value) -> std::string {
    if (opt == 'p') {
      if (!ValidPattern(value))
        return "invalid pattern '" + value + "' (a file-name glob without '/')";
      // Repeated -p adds patterns in the order given; duplicates are kept.
      o.patterns.push_back(value);
      return "";
    }
    if (!ParseJobs(value, o.jobs)) {
      return "invalid job count '" + value + "' (1 to " + std::to_string(kMaxJobs) + ")";
    }
    return "";
  };
  // Short flags only: --json, --help and --version have no short form, so "-h" falls to "unknown
  // option '-h'".
  auto apply_flag = [&](char opt) {
    switch (opt) {
      case 'r':
        o.recursive = true;
        break;
      case 'n':
        o.dry_run = true;
        break;
      case 'q':
        o.quiet = true;
        break;
      default:
        return false;
    }
    return true;
  };

  // Set by "--"; afterwards every argument, even one starting with '-', is taken as a path.
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument are too short to be options, so they count as paths.
    if (options_done || a.size() < 2 || a[0] != '-') {
      o.paths.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    // Long option. "--name=value" splits at the first '=', so "--pattern=a=b" gives the value
    // "a=b". Without '=', a value option takes the next argument whole, even one starting with
    // '-'.
    if (a[1] == '-') {
      std::string name = a.substr(2);
      std::string value;
      bool has_value = false;
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        has_value = true;
      }
      // Maps the long names of the two value options to their short letters so apply_value serves
      // both spellings; 0 means a flag or an unknown name.
      char value_opt = name == "pattern" ? 'p' : name == "jobs" ? 'j' : 0;
      if (value_opt) {
        if (!has_value) {
          if (i + 1 == args.size()) return fail("option '--" + name + "' needs a value");
          // Consumes the next argument as the value; ++i keeps the loop from also reading it as a
          // path.
          value = args[++i];
        }
        if (auto e = apply_value(value_opt, value); !e.empty()) return fail(e);
        continue;
      }
      // Checked before the name is looked up, so "--quiet=1" and "--bogus=x" both fail with "takes
      // no value" rather than ignoring the value or reporting an unknown option.
      if (has_value) return fail("option '--" + name + "' takes no value");
      if (name == "recursive")
        o.recursive = true;
      else if (name == "dry-run")
        o.dry_run = true;
      else if (name == "quiet")
        o.quiet = true;
      else if (name == "json")
        o.json = true;
      else if (name == "help")
        help = true;
      else if (name == "version")
        version = true;
      else
        return fail("unknown option '--" + name + "'");
      continue;
    }
    // Short bundle: each letter after '-' is a flag until a value option. That option takes the
    // rest of the word as its value ("-j4", "-rp*.xls") or, if nothing is left, the next argument.
    // The break then ends the bundle, since the rest was consumed.
    for (std::size_t k = 1; k < a.size(); ++k) {
      char opt = a[k];
      if (opt == 'p' || opt == 'j') {
        std::string value = a.substr(k + 1);
        if (value.empty()) {
          if (i + 1 == args.size()) return fail(std::string("option '-") + opt + "' needs a value");
          value = args[++i];
        }
        if (auto e = apply_value(opt, value); !e.empty()) return fail(e);
        break;
      }
      if (!apply_flag(opt)) return fail(std::string("unknown option '-") + opt + "'");
    }
  }

  // Help is checked before version, so "--version --help" prints help; neither needs a PATH.
  if (help) {
    cl.action = Action::kHelp;
    return cl;
  }
  if (version) {
    cl.action = Action::kVersion;
    return cl;
  }
  // Only a run needs a path; a line of flags alone is a usage error here.
  if (o.paths.empty()) return fail("no PATH given");
  if (o.patterns.empty()) o.patterns.push_back(kDefaultPattern);
  return cl;
}

std::string UsageText() {
  return "Usage: cfshrink [OPTION]... PATH...\n"
         "Shrink compound documents in place: every *.doc file of each directory PATH\n"
         "(and of every directory below it with -r), and each file PATH named directly.\n"
         "Each file keeps its name, place and last-modification time.\n"
         "\n"
         "  -r, --recursive      also walk every directory below each directory PATH\n"
         "  -p, --pattern GLOB   shrink the files matching GLOB (case-insensitive; may be\n"
         "                       repeated; default *.doc), e.g. '*.xls' or '*.ppt'\n"
         "  -n, --dry-run        change nothing; report the size each file would have\n"
         "  -j, --jobs N         shrink N files at a time (default: the number of cores)\n"
         "  -q, --quiet          print only the files that were passed over\n"
         "      --json           print the report as one JSON object on stdout\n"
         "      --help           show this help and exit\n"
         "      --version        show the version and exit\n"
         "\n"
         "Exit status: 0 if every file was shrunk or already minimal, 1 if some files\n"
         "were passed over (not a compound file, damaged, read-only, in use, vanished),\n"
         "2 on a usage error, 130 when interrupted (the files under way are finished\n"
         "first; no further file is started).\n";
}

std::string VersionText() { return std::string("cfshrink ") + QB_VERSION + "\n"; }

}  // namespace cfshrink

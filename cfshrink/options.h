// The command line of cfshrink.
#pragma once

#include <string>
#include <vector>

namespace cfshrink {

struct Options {
  std::vector<std::string> paths;     // as given: directories or single files
  std::vector<std::string> patterns;  // file-name globs for directories; never empty after parsing
  bool recursive = false;
  bool dry_run = false;
  bool quiet = false;
  bool json = false;
  unsigned jobs = 1;
};

enum class Action { kRun, kHelp, kVersion, kUsageError };

struct CommandLine {
  Action action = Action::kRun;
  Options options;
  std::string error;  // for kUsageError: one line, no program name
};

// Upper bound for -j: more workers than this only add contention.
constexpr unsigned kMaxJobs = 256;

// Parses the arguments after the program name. Short options may be bundled
// ("-rn", "-j4", "-p*.xls"); long ones take "--opt VALUE" or "--opt=VALUE";
// "--" ends the options. `default_jobs` is the worker count without -j.
CommandLine ParseCommandLine(const std::vector<std::string>& args, unsigned default_jobs);

std::string UsageText();
std::string VersionText();

}  // namespace cfshrink

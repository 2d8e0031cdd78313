/*
 * Checks that ParseCommandLine turns argument lists into one of two kinds of result. One is a run
 * action carrying paths, patterns, flags and a job count. The other is help, version, or a usage
 * error with a message. Table-driven cases cover short, bundled, long and attached-value
 * spellings, operands that look like options, and inputs that must be refused. The last test
 * passes the core count directly to show how the default job count is clamped.
 */
#include "cfshrink/options.h"

#include <gtest/gtest.h>

namespace cfshrink {
namespace {

// Fixing the second argument at 4 makes the default job count predictable, which is why every row
// without -j or --jobs expects 4.
CommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args, 4); }

TEST(ParseCommandLine, DefaultsAndSpellingsOfEachOption) {
  CommandLine plain = Parse({"/srv/docs"});
  ASSERT_EQ(plain.action, Action::kRun);
  EXPECT_EQ(plain.options.paths, std::vector<std::string>{"/srv/docs"});
  // With no -p given, the pattern list is the single default entry *.doc.
  EXPECT_EQ(plain.options.patterns, std::vector<std::string>{"*.doc"});
  EXPECT_EQ(plain.options.jobs, 4u);
  EXPECT_FALSE(plain.options.recursive || plain.options.dry_run || plain.options.quiet ||
               plain.options.json);

  struct Case {
    std::vector<std::string> args;
    bool recursive, dry_run, quiet, json;
    unsigned jobs;
    std::vector<std::string> patterns;
  };
  // Every row ends with the operand d, so paths must come out as exactly {"d"}. The -rj3 row shows
  // that a value-taking letter at the end of a bundle takes the rest as its value. The trailing -r
  // row shows that options after an operand still count. The -p row shows that patterns accumulate
  // in order and replace the default.
  const Case cases[] = {
      {{"-r", "-n", "-q", "d"}, true, true, true, false, 4, {"*.doc"}},
      {{"-rnq", "d"}, true, true, true, false, 4, {"*.doc"}},
      {{"--recursive", "--dry-run", "--quiet", "--json", "d"},
       true,
       true,
       true,
       true,
       4,
       {"*.doc"}},
      {{"-j", "2", "d"}, false, false, false, false, 2, {"*.doc"}},
      {{"-j2", "d"}, false, false, false, false, 2, {"*.doc"}},
      {{"-rj3", "d"}, true, false, false, false, 3, {"*.doc"}},
      {{"--jobs=7", "d"}, false, false, false, false, 7, {"*.doc"}},
      {{"--jobs", "1", "d"}, false, false, false, false, 1, {"*.doc"}},
      {{"-p", "*.xls", "--pattern=*.ppt", "-p*.dot", "d"},
       false,
       false,
       false,
       false,
       4,
       {"*.xls", "*.ppt", "*.dot"}},
      {{"d", "-r"}, true, false, false, false, 4, {"*.doc"}},
  };
  for (const Case& c : cases) {
    CommandLine cl = Parse(c.args);
    // The loop gives all rows one source location, so each failure below is labelled with its
    // argument list.
    SCOPED_TRACE(testing::PrintToString(c.args));
    // ASSERT ends the test at the first row that is not a run, printing the parser's error text,
    // because the field checks would mean nothing then.
    ASSERT_EQ(cl.action, Action::kRun) << cl.error;
    EXPECT_EQ(cl.options.paths, std::vector<std::string>{"d"});
    EXPECT_EQ(cl.options.recursive, c.recursive);
    EXPECT_EQ(cl.options.dry_run, c.dry_run);
    EXPECT_EQ(cl.options.quiet, c.quiet);
    EXPECT_EQ(cl.options.json, c.json);
    EXPECT_EQ(cl.options.jobs, c.jobs);
    EXPECT_EQ(cl.options.patterns, c.patterns);
  }
}

TEST(ParseCommandLine, OperandsThatLookLikeOptions) {
  // "-" alone and everything after "--" are paths, so a file named "-r" can
  // still be shrunk.
  CommandLine cl = Parse({"-", "--", "-r", "--json"});
  ASSERT_EQ(cl.action, Action::kRun);
  // The "--" marker itself is consumed and is not a path, while the lone "-" is kept as one.
  EXPECT_EQ(cl.options.paths, (std::vector<std::string>{"-", "-r", "--json"}));
  EXPECT_FALSE(cl.options.recursive);
  EXPECT_FALSE(cl.options.json);
}

TEST(ParseCommandLine, UsageErrors) {
  // Each list must yield kUsageError with a non-empty message. Among them are jobs values 0, 99999
  // and -1, a value-taking option at the very end, and patterns with either slash.
  const std::vector<std::string> cases[] = {
      {},                         // no path
      {"-r"},                     // still no path
      {"-x", "d"},                // unknown short option
      {"--frobnicate", "d"},      // unknown long option
      {"-j", "0", "d"},           // no workers
      {"-j", "many", "d"},        // not a number
      {"-j2x", "d"},              // trailing junk
      {"--jobs=99999", "d"},      // too many
      {"--jobs=-1", "d"},         //
      {"d", "-j"},                // missing value
      {"d", "--pattern"},         //
      {"-p", "", "d"},            // empty pattern
      {"-p", "sub/*.doc", "d"},   // a pattern is a name, not a path
      {"-p", "sub\\*.doc", "d"},  //
      {"--json=yes", "d"},        // a flag with a value
  };
  for (const auto& args : cases) {
    CommandLine cl = Parse(args);
    EXPECT_EQ(cl.action, Action::kUsageError) << testing::PrintToString(args);
    EXPECT_FALSE(cl.error.empty());
  }
}

TEST(ParseCommandLine, HelpAndVersionNeedNoPath) {
  EXPECT_EQ(Parse({"--help"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, Action::kVersion);
  // --help wins even after other options and with a path present.
  EXPECT_EQ(Parse({"-r", "--help", "d"}).action, Action::kHelp);
  EXPECT_EQ(VersionText(), "cfshrink 2.0.0\n");
}

TEST(ParseCommandLine, JobsDefaultIsClampedToAWorkableCount) {
  // The second argument is the core count behind the default: 0 is raised to 1 and a huge count is
  // lowered to kMaxJobs.
  EXPECT_EQ(ParseCommandLine({"d"}, 0).options.jobs, 1u);  // core count unknown
  EXPECT_EQ(ParseCommandLine({"d"}, 100000).options.jobs, kMaxJobs);
}

}  // namespace
}  // namespace cfshrink

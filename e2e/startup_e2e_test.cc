// Start-up as the operator meets it: the built program's standard error and exit status
// for every way it can end before the console starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "testkit/child_process.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;

// CLI_PATH is a string literal joined on at compile time, so the heading names the program by the
// same path the cases below start it with.
std::string usage() {
  return "Usage of " CLI_PATH
         ":\n"
         "  -addr string\n"
         "    \texplicit gRPC address\n"
         "  -config string\n"
         "    \tpath to config file (default \"configs/config.yaml\")\n";
}

// Both streams are compared whole, so one extra line fails a case. Help ends with status 0; an
// option error puts its reason before the same usage text and ends with 2.
TEST(Startup, OptionErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string want_err;
    int want_status;
  };
  const Case cases[] = {
      {{"-h"}, usage(), 0},
      {{"-help"}, usage(), 0},
      {{"--help"}, usage(), 0},
      {{"-h=1"}, usage(), 0},
      {{"-x"}, "flag provided but not defined: -x\n" + usage(), 2},
      {{"-addr", "a:1", "-verbose"}, "flag provided but not defined: -verbose\n" + usage(), 2},
      {{"-addr"}, "flag needs an argument: -addr\n" + usage(), 2},
      {{"-config"}, "flag needs an argument: -config\n" + usage(), 2},
      {{"---x"}, "bad flag syntax: ---x\n" + usage(), 2},
      {{"-=x"}, "bad flag syntax: -=x\n" + usage(), 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {CLI_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.front());
    auto cli = testkit::ChildProcess::Start(argv);
    ASSERT_TRUE(cli.ok());
    EXPECT_EQ((*cli)->Wait(milliseconds(5000)), c.want_status);
    EXPECT_EQ((*cli)->err(), c.want_err);
    EXPECT_EQ((*cli)->out(), "");
  }
}

// The stamp "2024/03/09 07:05:02" for `when` in UTC+14, the zone farthest from UTC.
std::string stampInUtcPlus14(std::time_t when) {
  // Shifting the time and then reading it as UTC gives UTC+14 without touching this process's own
  // TZ: 17:05:02 UTC on 8 March comes out as 07:05:02 on 9 March.
  when += 14 * 3600;
  std::tm fields{};
  ::gmtime_r(&when, &fields);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &fields);
  return stamp;
}

// POSIX counts TZ offsets westward, so the child's "<+14>-14" is 14 hours ahead of UTC, and a
// stamp written in UTC would miss by that much.
TEST(Startup, BadConfigurationEndsWithADatedLineInLocalTime) {
  const std::string path = ::testing::TempDir() + "startup_bad_config.yaml";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // child starts.
  std::ofstream(path) << "grpc_addr: 127.0.0.1:1\ndiscovery_port: abc\n";
  const std::time_t before = std::time(nullptr);
  // -addr too, so that nothing could broadcast even if the load wrongly succeeded.
  auto cli =
      testkit::ChildProcess::Start({CLI_PATH, "-config", path, "-addr", "127.0.0.1:1"},
                                   testkit::Stream::kPipe, testkit::Stream::kPipe, {"TZ=<+14>-14"});
  ASSERT_TRUE(cli.ok());
  EXPECT_EQ((*cli)->Wait(milliseconds(5000)), 1);
  const std::time_t after = std::time(nullptr);
  const std::string& err = (*cli)->err();
  // This checks the stamp's shape only; the loop below checks its value.
  EXPECT_THAT(err, testing::MatchesRegex(testkit::LoggedLinePattern(
                       "invalid discovery_port: parsing \"abc\": invalid syntax\n")));
  bool stamped_now = false;
  // Tries each second the run could span and one more on either side: before = 100 and after = 101
  // try 99 to 102.
  for (std::time_t t = before - 1; t <= after + 1; ++t) {
    stamped_now |= err.starts_with(stampInUtcPlus14(t) + " ");
  }
  EXPECT_TRUE(stamped_now) << err << "is not stamped with the local time, "
                           << stampInUtcPlus14(after);
  EXPECT_EQ((*cli)->out(), "");
}

}  // namespace
}  // namespace cli

/*
 * Checks loading and number parsing against whole results: the complete Config or the exact error
 * text. The file tests write their input into a temporary directory that the fixture makes and
 * removes, and most inputs sit in a table run by one loop. The unreadable file is loaded in a
 * forked child, whose exit status carries the verdict back. The remaining tests compare the
 * configuration at SHIPPED_CONFIG_PATH with the defaults and probe the limits of 64-bit numbers.
 */
#include "internal/config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

namespace cli::config {

// Shows a Config field by field when a comparison fails.
void PrintTo(const Config& c, std::ostream* out) {
  *out << "{GRPCListenAddr=" << ::testing::PrintToString(c.GRPCListenAddr)
       << " GRPCAdvertiseAddr=" << ::testing::PrintToString(c.GRPCAdvertiseAddr)
       << " DiscoveryPort=" << c.DiscoveryPort
       << " UARTDevice=" << ::testing::PrintToString(c.UARTDevice) << " UARTBaud=" << c.UARTBaud
       << "}";
}

namespace {

// A new directory for each test, so equal file names in different tests do not meet.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/config_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // The stream is a temporary that closes at the end of its statement, so the text is in the file
  // before the path is returned. Writing the same name again replaces the file, which lets a table
  // reuse it case by case.
  std::string write(const std::string& text, const std::string& name = "config.yaml") {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
};

// An empty `error` marks a case that must load, so an expected failure has to give its text in
// full.
struct LoadCase {
  const char* name;
  std::string text;
  Config want;             // when `error` is empty
  std::string_view error;  // the whole error text
};

TEST_F(ConfigFile, LinesKeysValuesAndErrors) {
  // With the 13 bytes of key this makes 65522 + 13 = 65535 bytes, the longest line shown to load.
  const std::string longest_value(65535 - 13, 'd');  // "uart_device: " is 13 bytes
  // Wanted Configs list the untouched defaults too, so a line that changed a second setting would
  // show. In the case of mixed quotes, the four quotes after S1 go, while the one before it is
  // inside the value and stays.
  const LoadCase cases[] = {
      {"empty file", "", Config{}, ""},
      {"blank lines and comments", "\n  \n# grpc_addr: x\n\t# c\r\n", Config{}, ""},
      {"every key",
       "grpc_listen_addr: :6000\ngrpc_advertise_addr: 10.0.0.5:6000\ndiscovery_port: 7000\n"
       "uart_device: /dev/ttyUSB0\nuart_baud: 9600\n",
       {":6000", "10.0.0.5:6000", 7000, "/dev/ttyUSB0", 9600},
       ""},
      {"grpc_addr sets both, keys ignore case, values keep it",
       "GRPC_ADDR: Host:1\n",
       {"Host:1", "Host:1", 50052, "/dev/ttyS3", 115200},
       ""},
      {"later lines win",
       "grpc_advertise_addr: a:1\ngrpc_addr: b:2\n",
       {"b:2", "b:2", 50052, "/dev/ttyS3", 115200},
       ""},
      {"later colons and # belong to the value",
       "grpc_listen_addr: 10.0.0.5:50051 # x\n",
       {"10.0.0.5:50051 # x", "127.0.0.1:50051", 50052, "/dev/ttyS3", 115200},
       ""},
      {"quotes in any mix and number",
       "uart_device: '\"'/dev/tty \"S1\"'\"'\r\n",
       {":50051", "127.0.0.1:50051", 50052, "/dev/tty \"S1", 115200},
       ""},
      {"quoted port and sign",
       "discovery_port: \"-70000\"\nuart_baud: '+5'",
       {":50051", "127.0.0.1:50051", -70000, "/dev/ttyS3", 5},
       ""},
      {"white space inside quotes stays",
       "discovery_port: ' 1'",
       {},
       R"(invalid discovery_port: parsing " 1": invalid syntax)"},
      {"empty advertised address falls back",
       "grpc_listen_addr: :7\ngrpc_advertise_addr:\n",
       {":7", ":7", 50052, "/dev/ttyS3", 115200},
       ""},
      {"empty grpc_addr empties both", "grpc_addr:", {"", "", 50052, "/dev/ttyS3", 115200}, ""},
      {"section head is an ignored key", "grpc:\n  unknown: 1\n", Config{}, ""},
      {"unicode white space and case",
       "\u00a0UART_\u0130\u212a: x\nUART_DEVİCE:\u3000/dev/x\u2003",
       {":50051", "127.0.0.1:50051", 50052, "/dev/x", 115200},
       ""},
      {"line of 65535 bytes",
       "uart_device: " + longest_value,
       {":50051", "127.0.0.1:50051", 50052, longest_value, 115200},
       ""},
      {"indented list item", "grpc:\n  - item\n", {}, R"(invalid config line: "- item")"},
      {"tab and DEL in a bad line", "a\tb\x7f\n", {}, R"(invalid config line: "a\tb\x7f")"},
      {"bad line quotes printable unicode as is",
       "порт 1\xff\n",
       {},
       R"(invalid config line: "порт 1\xff")"},
      {"empty port",
       "discovery_port:\n",
       {},
       R"(invalid discovery_port: parsing "": invalid syntax)"},
      {"port out of range",
       "discovery_port: 9223372036854775808\n",
       {},
       R"(invalid discovery_port: parsing "9223372036854775808": value out of range)"},
      {"good line then bad line",
       "uart_baud: 9600\nuart_baud: x\n",
       {},
       R"(invalid uart_baud: parsing "x": invalid syntax)"},
  };
  for (const LoadCase& c : cases) {
    // A failed ASSERT leaves the test at once and the later cases do not run; the trace names the
    // case it stopped in.
    SCOPED_TRACE(c.name);
    Result<Config> loaded = Load(write(c.text));
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.ok()) << loaded.error().text();
      EXPECT_EQ(*loaded, c.want);
    } else {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().text(), c.error);
    }
  }
}

TEST_F(ConfigFile, LineOf65536BytesIsAReadError) {
  // One byte more than the longest line in the table above.
  const std::string path = write("uart_device: " + std::string(65536 - 13, 'd') + "\n");
  Result<Config> loaded = Load(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().text(), "read " + path + ": line too long");
  EXPECT_EQ(loaded.error().kind(), ErrorKind::kTooLong);
}

// setNumber wraps the parser's error, so the outer text names the key while cause() still gives
// ParseInt's own words.
TEST_F(ConfigFile, NumberErrorsKeepTheParsersErrorAsCause) {
  Result<Config> loaded = Load(write("discovery_port: abc\n"));
  ASSERT_FALSE(loaded.ok());
  ASSERT_NE(loaded.error().cause(), nullptr);
  EXPECT_EQ(loaded.error().cause()->text(), R"(parsing "abc": invalid syntax)");
}

TEST_F(ConfigFile, PathsThatCannotBeRead) {
  EXPECT_EQ(*Load(""), Config{});
  EXPECT_EQ(*Load(dir_ + "/missing.yaml"), Config{});

  // Opening a directory for reading succeeds; it is the first read that fails, hence "read" and
  // not "open" in the text.
  Result<Config> directory = Load(dir_);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().text(), "read " + dir_ + ": is a directory");

  // A path that goes on below a regular file fails with ENOTDIR, not ENOENT, so it is an error and
  // does not give the defaults.
  const std::string not_a_dir = write("x: y\n") + "/config.yaml";
  Result<Config> below_file = Load(not_a_dir);
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(below_file.error().text(), "open " + not_a_dir + ": not a directory");
}

TEST_F(ConfigFile, UnreadableFile) {
  // mkdtemp makes the directory with mode 0700. It is widened below so that the other user can
  // enter it, and the refusal then comes from the mode of the file itself.
  const std::string locked = write("x: y\n", "locked.yaml");
  ::chmod(dir_.c_str(), 0755);
  ::chmod(locked.c_str(), 0);
  // Root reads files whatever their mode, so the load runs as an unprivileged user.
  const pid_t child = ::fork();
  // The child has to leave through _exit: returning would run the fixture's clean-up and the
  // remaining tests a second time.
  if (child == 0) {
    // The group goes first, because giving up the root user also gives up the right to change
    // groups. Status 2 means the switch failed, 1 a wrong result.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    Result<Config> unreadable = Load(locked);
    const bool as_expected =
        !unreadable.ok() && unreadable.error().text() == "open " + locked + ": permission denied";
    ::_exit(as_expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Ties the file to the defaults in Config: changing a value in one place alone fails here.
TEST(ShippedConfig, HoldsTheDefaults) {
  Result<Config> shipped = Load(SHIPPED_CONFIG_PATH);
  ASSERT_TRUE(shipped.ok()) << shipped.error().text();
  EXPECT_EQ(*shipped, Config{});
}

TEST(ParseInt, SignedDecimalWithin64Bits) {
  struct Case {
    std::string_view text;
    std::int64_t want;
    std::string_view error;
  };
  // The two long cases differ by one digit: twenty nines pass 2^64 - 1, about 1.8e19, before the x
  // is reached, while nineteen fit and the x is found.
  const Case cases[] = {
      {"0", 0, ""},
      {"-0", 0, ""},
      {"+42", 42, ""},
      {"007", 7, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775808", 0, R"(parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809", 0, R"(parsing "-9223372036854775809": value out of range)"},
      {"", 0, R"(parsing "": invalid syntax)"},
      {"-", 0, R"(parsing "-": invalid syntax)"},
      {"+-1", 0, R"(parsing "+-1": invalid syntax)"},
      {"1_000", 0, R"(parsing "1_000": invalid syntax)"},
      {"0x10", 0, R"(parsing "0x10": invalid syntax)"},
      {" 1", 0, R"(parsing " 1": invalid syntax)"},
      // Overflowing 64 unsigned bits stops the scan; a signed overflow alone does not.
      {"99999999999999999999x", 0, R"(parsing "99999999999999999999x": value out of range)"},
      {"9999999999999999999x", 0, R"(parsing "9999999999999999999x": invalid syntax)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::int64_t> parsed = ParseInt(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << parsed.error().text();
      EXPECT_EQ(*parsed, c.want);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace cli::config

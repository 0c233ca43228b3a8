/*
 * Runs ParseOptions over a table of argument lists and compares either the parsed members or the
 * exact error text. A row with an empty error must parse, and its path, address and help flag are
 * all checked; in the other rows only the message counts. The default config path is spelled out
 * in the rows, so changing that default means changing them too.
 */
#include "cmd/cli/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace cli {
namespace {

struct Case {
  // Holds no program name, since ParseOptions takes the arguments after it.
  std::vector<const char*> args;
  std::string_view config_path;
  std::string_view addr;
  std::string_view error;  // when not empty, the expected error instead
  // Help rows expect defaults elsewhere: "-addr a:1 -h -x" gives an empty address, and the unknown
  // -x raises no error because parsing has already returned.
  bool help = false;       // the usage listing alone is asked for
};

TEST(ParseOptions, SyntaxAndErrors) {
  const Case cases[] = {
      {{}, "configs/config.yaml", "", ""},
      {{"-addr", "10.0.0.7:50051"}, "configs/config.yaml", "10.0.0.7:50051", ""},
      {{"--addr=h:1", "--config", "c.yaml"}, "c.yaml", "h:1", ""},
      {{"-addr="}, "configs/config.yaml", "", ""},
      {{"-config="}, "", "", ""},
      {{"-config", "-addr"}, "-addr", "", ""},  // the next argument, whatever it is
      {{"-addr", "a:1", "-addr", "b:2"}, "configs/config.yaml", "b:2", ""},  // last one wins
      {{"-addr=x=y"}, "configs/config.yaml", "x=y", ""},
      {{"x", "-addr", "y"}, "configs/config.yaml", "", ""},  // stops at a non-option
      {{"-", "-addr", "y"}, "configs/config.yaml", "", ""},
      {{"--", "-addr", "y"}, "configs/config.yaml", "", ""},
      {{"-addr", "a:1", "--", "-bogus"}, "configs/config.yaml", "a:1", ""},
      {{"-addr", "a:1", "extra", "-bogus"}, "configs/config.yaml", "a:1", ""},
      {{"-x"}, "", "", "flag provided but not defined: -x"},
      {{"--nope=1"}, "", "", "flag provided but not defined: -nope"},
      {{"-Addr", "a"}, "", "", "flag provided but not defined: -Addr"},
      {{"-addr"}, "", "", "flag needs an argument: -addr"},
      {{"-addr", "a:1", "-config"}, "", "", "flag needs an argument: -config"},
      {{"---x"}, "", "", "bad flag syntax: ---x"},
      {{"-=x"}, "", "", "bad flag syntax: -=x"},
      {{"--=x"}, "", "", "bad flag syntax: --=x"},
      {{"-h"}, "configs/config.yaml", "", "", true},
      {{"--help"}, "configs/config.yaml", "", "", true},
      {{"-help=no"}, "configs/config.yaml", "", "", true},
      {{"-addr", "a:1", "-h", "-x"}, "configs/config.yaml", "", "", true},
  };
  for (const Case& c : cases) {
    // The joined arguments label a failure, as the rows have no names of their own.
    std::string joined;
    for (const char* arg : c.args) joined += std::string(arg) + " ";
    SCOPED_TRACE(joined);
    const Result<Options> parsed = ParseOptions(c.args);
    if (c.error.empty()) {
      // An assertion, not an expectation: the lines below read the parsed value, which exists only
      // on success. A failure here ends the test, so later rows are not run.
      ASSERT_TRUE(parsed.ok()) << parsed.error().text();
      EXPECT_EQ(parsed->config_path, c.config_path);
      EXPECT_EQ(parsed->addr, c.addr);
      EXPECT_EQ(parsed->help, c.help);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace cli

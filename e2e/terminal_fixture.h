// The console in a pseudo-terminal, as an operator meets it: the built program, keys typed
// into its terminal, a simulated daemon over real loopback gRPC, and the screen as a
// terminal emulator renders the output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/daemon.h"
#include "testkit/screen.h"
#include "testkit/terminal_process.h"

namespace cli {

using std::chrono::milliseconds;
using testkit::TerminalProcess;
using Lines = std::vector<std::string>;

constexpr std::string_view kUp = "\x1b[A", kLeft = "\x1b[D", kHome = "\x1b[H", kEnd = "\x1b[F";
constexpr std::string_view kCtrlC = "\x03", kCtrlD = "\x04", kCtrlR = "\x12", kCtrlW = "\x17";
constexpr milliseconds kPatience(10000);

class AtATerminal : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start({})); }

  void start(sim::Behaviour behaviour, TerminalProcess::Options options = {}) {
    auto daemon = sim::SimDaemon::Start("127.0.0.1:0", std::move(behaviour));
    ASSERT_TRUE(daemon.ok());
    daemon_ = std::move(daemon).value();
    auto cli = TerminalProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", daemon_->address()}, options);
    ASSERT_TRUE(cli.ok());
    cli_ = std::move(cli).value();
    changes_.clear();
    ASSERT_TRUE(cli_->WaitUntilEditing(kPatience)) << cli_->out();
  }

  // Types `keys` and waits for the console's answer (the `count`th `answer` in all) and
  // for its editor to wait for keys again. (Keys typed while the console is busy meet the
  // terminal driver's own line editing, as at any terminal.)
  void enter(std::string_view keys, std::string_view answer, int count = 1) {
    cli_->Type(keys);
    ASSERT_TRUE(cli_->WaitForOutput(answer, kPatience, count)) << cli_->out();
    ASSERT_TRUE(cli_->WaitUntilEditing(kPatience)) << cli_->out();
  }

  // What the terminal shows now, as a terminal emulator renders the output so far.
  testkit::Screen screen() const {
    auto rendered = testkit::RenderScreen(cli_->out(), changes_);
    EXPECT_TRUE(rendered.ok()) << rendered.error().text();
    return rendered.ok() ? *rendered : testkit::Screen{};
  }

  // Gives the window a new size as a terminal that leaves its rows where they stand does
  // (xterm, and the emulator that renders the screen here): it answers the console's
  // question where its cursor stands, and the line is drawn again.
  void resize(int columns, int rows) {
    // The editor asks once its line is drawn: after the mark that it reads, the prompt.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (cli_->out().find("> ", cli_->out().rfind("\x1b[?2004h")) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      cli_->WaitForOutput("\x01never\x01", milliseconds(20));
    }
    const int asked = testkit::CountOf(cli_->out(), "\x1b[6n");
    changes_.push_back({cli_->out().size(), columns, rows});
    cli_->Resize(columns, rows);
    ASSERT_TRUE(cli_->WaitForOutput("\x1b[6n", kPatience, asked + 1)) << cli_->out();
    const testkit::Screen now = screen();
    type("\x1b[" + std::to_string(now.cursor_row + 1) + ";" +
         std::to_string(now.cursor_column + 1) + "R");
  }

  // Types `keys` and waits until the editor has drawn the line they leave (the output has
  // grown and settled), for keys that send nothing.
  void type(std::string_view keys) {
    const std::size_t before = cli_->out().size();
    cli_->Type(keys);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::size_t seen = before;
    while (std::chrono::steady_clock::now() < deadline) {
      cli_->WaitForOutput("\x01never\x01", milliseconds(100));  // reads for 100 ms
      if (cli_->out().size() > before && cli_->out().size() == seen) return;
      seen = cli_->out().size();
    }
  }

  // The payload part of each message the daemon received, without its request id.
  Lines received() const { return testkit::CommandsReceived(*daemon_); }

  // Types `keys` and waits until the daemon has received `count` messages in all, and the
  // editor waits for keys again.
  void send(std::string_view keys, std::size_t count) {
    cli_->Type(keys);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (received().size() < count && std::chrono::steady_clock::now() < deadline) {
      cli_->WaitForOutput("\x01never\x01", milliseconds(20));
    }
    ASSERT_GE(received().size(), count) << cli_->out();
    // The console left the editor's mode before it sent: back in it, it waits for keys.
    ASSERT_TRUE(cli_->WaitUntilEditing(kPatience)) << cli_->out();
  }

  std::unique_ptr<sim::SimDaemon> daemon_;
  std::unique_ptr<TerminalProcess> cli_;
  std::vector<testkit::WindowChange> changes_;  // the window's sizes, as the output went
};

}  // namespace cli

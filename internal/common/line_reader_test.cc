#include "internal/common/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace cli {
namespace {

// Feeds `input` through a pipe and collects the lines, then "<error: ...>" or nothing.
std::vector<std::string> readAll(const std::string& input) {
  ::signal(SIGPIPE, SIG_IGN);  // the reader may give up before the writer is done
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t n = ::write(fds[1], rest.data(), std::min<std::size_t>(rest.size(), 7000));
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fds[1]);
  });
  std::vector<std::string> lines;
  LineReader reader(fds[0], "input");
  for (;;) {
    auto line = reader.Next();
    if (!line.ok()) {
      lines.push_back("<error: " + line.error().text() + ">");
      break;
    }
    if (!line->has_value()) break;
    lines.emplace_back(**line);
  }
  ::close(fds[0]);  // lets the writer finish if the reader gave up early
  writer.join();
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsLines) {
  struct Case {
    std::string input;
    Lines want;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"av\nget\n", {"av", "get"}},
      {"av\r\nget\r\n", {"av", "get"}},
      {"last", {"last"}},
      {"last\r", {"last"}},
      {"a\r\r\n", {"a\r"}},  // only the carriage return next to the line feed goes
      {"a\rb\n", {"a\rb"}},
      {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
  };
  for (const Case& c : cases) EXPECT_EQ(readAll(c.input), c.want) << c.input;
}

TEST(LineReader, HoldsLinesUpToTheBufferAndFailsBeyond) {
  const std::string longest(65535, 'x');
  EXPECT_EQ(readAll(longest + "\nnext\n"), (Lines{longest, "next"}));
  EXPECT_EQ(readAll(longest), Lines{longest});
  EXPECT_EQ(readAll(longest.substr(1) + "\r\n"), Lines{longest.substr(1)});

  const Lines too_long = {"<error: read input: line too long>"};
  EXPECT_EQ(readAll(longest + "x\n"), too_long);
  EXPECT_EQ(readAll(longest + "\r\n"), too_long);  // the carriage return counts until dropped
  EXPECT_EQ(readAll("ok\n" + std::string(1 << 20, 'y')), (Lines{"ok", too_long[0]}));
}

TEST(LineReader, ManyLinesAcrossBufferRefills) {
  std::string input;
  Lines want;
  for (int i = 0; i < 20000; ++i) {
    want.push_back("af " + std::to_string(i));
    input += want.back() + "\n";
  }
  EXPECT_EQ(readAll(input), want);
}

TEST(LineReader, ReportsReadFailures) {
  LineReader reader(-1, "/dev/stdin");
  auto line = reader.Next();
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().text(), "read /dev/stdin: bad file descriptor");
}

// Whether thread `tid` of this process is blocked in poll(2).
bool inPoll(pid_t tid) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  syscall >> number;
  return number == SYS_poll || number == SYS_ppoll;
}

// Input that a parent left non-blocking reads "nothing yet" until a line comes: the reader
// must wait for it, not take that for an error or the end.
TEST(LineReader, NonBlockingInputWithNothingYetWaitsForTheLine) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  std::promise<pid_t> reader_tid;
  auto line = std::async(std::launch::async, [&]() -> std::string {
    reader_tid.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
    LineReader reader(fds[0], "input");
    auto next = reader.Next();
    if (!next.ok()) return "<error: " + next.error().text() + ">";
    return next->has_value() ? std::string(**next) : "<end>";
  });
  const pid_t tid = reader_tid.get_future().get();
  // Types only once the reader waits, so it has met the empty pipe first.
  while (!inPoll(tid) && line.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  ASSERT_EQ(::write(fds[1], "get\n", 4), 4);
  EXPECT_EQ(line.get(), "get");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace cli

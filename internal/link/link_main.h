// The receiver link's gRPC side runs in a process of its own, started for each link and
// ended with it, so that whatever a peer sends costs that process and never the console.
// gRPC 1.51 bounds some of what a peer can make it do (the buffer quota refuses a reply
// declared gigabytes long), but not all: a header value sent without end is parsed over
// and over, at a core's full speed, and floods of frames grow its memory by hundreds of
// megabytes. So the link process ends itself once it holds more memory, or has spent more
// processor time without an answer, than any real daemon's replies need; the console
// takes that as a lost link and keeps its terminal, history and loop.
//
// The console starts it with fork(), before the console itself has ever started gRPC. A
// process that has started gRPC (a test that runs a daemon in-process) cannot fork a
// working gRPC, so it starts the link process by exec'ing its own program instead; such a
// program calls IsLinkProcess first thing in main.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace cli::link {

// What the link process may use: more than the link needs, far less than a flood takes.
// Peak resident memory (AddressSanitizer's shadow and quarantine take several times more):
#ifdef __SANITIZE_ADDRESS__
inline constexpr std::size_t kLinkMemoryLimit = std::size_t{384} << 20;
#else
inline constexpr std::size_t kLinkMemoryLimit = std::size_t{32} << 20;
#endif
// Processor time without an answer, counted over the last kLinkCpuWindow at most (gRPC's
// upkeep costs well under a second an hour; the quadratic parse of a header trickled at
// 25 kB/s reaches the limit in about 20 s):
inline constexpr std::chrono::milliseconds kLinkCpuLimit{2000};
inline constexpr std::chrono::milliseconds kLinkCpuWindow{std::chrono::minutes(10)};

// The exit statuses of a link process that ended itself.
inline constexpr int kExceededMemory = 3;
inline constexpr int kExceededCpu = 4;

// A link process started by exec: its name (argv[0]) and its socket's descriptor.
inline constexpr std::string_view kLinkProcessName = "cli: link process";
inline constexpr int kLinkProcessFd = 3;

// The link process's work on `fd`, its end of the socket pair (see link_process.proto):
// read the Dial, connect, answer; then one Answer for each ClientMessage, until the
// console closes its end or an exchange fails. The process ends with it.
[[noreturn]] void ServeLink(int fd);

// Whether this process was started by exec as a link process; its main then calls
// ServeLink(kLinkProcessFd).
bool IsLinkProcess(int argc, char** argv);

}  // namespace cli::link

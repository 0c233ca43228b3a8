// The link process's own side: what the program does when the console has started it as
// a link process (link_process.h starts it). It dials the daemon, then answers each request
// with the daemon's reply, and ends with the link: when the console closes its end of their
// socket pair, when an exchange fails (an exchange whose daemon's host has fallen silent
// included: host_silence.h), or when it has used more memory or processor time than any real
// daemon's replies need. gRPC 1.51 bounds some of what a peer can make it do
// (the buffer quota refuses a reply declared gigabytes long), but not all: a header value sent
// without end is parsed over and over at a core's full speed, and floods of frames grow its
// memory by hundreds of megabytes a second. The kernel holds both limits (a data segment
// limit, and a timer on the process's processor time), so nothing wakes while the link is
// quiet, and an answer costs no system call.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace cli::link {

// What the link process may use: more than the link needs, far less than a flood takes.
// Its data (heap, thread stacks and every other private writable mapping):
#ifdef __SANITIZE_ADDRESS__
inline constexpr std::size_t kLinkMemoryLimit = 0;  // AddressSanitizer maps terabytes of shadow
#else
inline constexpr std::size_t kLinkMemoryLimit = std::size_t{40} << 20;
#endif
// Processor time without an answer (ended between one and one and a quarter times this),
// counted over the last kLinkCpuWindow at most (gRPC's upkeep costs well under a second an
// hour; the quadratic parse of a header trickled at 25 kB/s reaches the limit in about
// 20 s). The console may give a link less, after links that used it all up:
inline constexpr std::chrono::milliseconds kLinkCpuLimit{2000};
inline constexpr std::chrono::milliseconds kLinkCpuWindow{std::chrono::minutes(10)};

// The exit statuses of a link process that ended itself.
inline constexpr int kExceededMemory = 3;
inline constexpr int kExceededCpu = 4;

// How the console starts a link process: the program itself, with this name (argv[0]),
// this one argument, and its end of the socket pair as this descriptor. The argument is
// what tells a link process (argv[0] may be rewritten on the way, by valgrind say); and
// should it ever fail to, the console's own option parser refuses it and the program
// ends before it does anything else.
inline constexpr std::string_view kLinkProcessName = "cli: link process";
inline constexpr std::string_view kLinkProcessArgument = "--link-process";
inline constexpr int kLinkProcessFd = 3;

// Whether this process was started as a link process: its main then calls ServeLink first
// thing, before anything else starts.
bool IsLinkProcess(int argc, char** argv);

// The link process's whole life on `fd`, its end of the socket pair (pair_channel.h).
[[noreturn]] void ServeLink(int fd);

}  // namespace cli::link

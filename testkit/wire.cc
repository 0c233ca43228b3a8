/*
 * Links two network namespaces through a pair of TUN devices. Start creates both devices, gives
 * them addresses and hands their descriptors to a Wire, whose thread runs carry() until the
 * destructor closes the stop pipe. A packet read from one device waits in a queue for its
 * direction, then is written to the other device, unless the current conditions drop it. The mutex
 * covers the conditions and the recorded SYN ports, which callers reach from other threads; the
 * queues belong to the carrying thread alone.
 */
#include "testkit/wire.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "internal/common/os_error.h"

namespace cli::testkit {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNearDevice = "wirenear";
constexpr const char* kFarDevice = "wirefar";

Result<UniqueFd> openTun(const char* name) {
  UniqueFd fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return OsError("open", "/dev/net/tun", errno);
  ifreq request{};
  // IFF_NO_PI leaves out the prefix before each packet, so byte 0 of a read is the IP header, as
  // synSourcePort expects.
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  // The request starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
  // terminated.
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  if (::ioctl(fd.get(), TUNSETIFF, &request) != 0) return OsError("TUNSETIFF", name, errno);
  return fd;
}

// A TUN device made inside the network namespace of `pid`, from a thread that joins it
// for the purpose (the namespace is per thread).
Result<UniqueFd> openTunIn(pid_t pid, const char* name) {
  Result<UniqueFd> made = Error("not made");
  // The device stays in the namespace where it was made, and its descriptor works from any thread.
  // The caller's own namespace is unchanged, and the join keeps the captured references valid.
  std::thread([&] {
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    const UniqueFd ns(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!ns.valid()) {
      made = OsError("open", path, errno);
    } else if (::setns(ns.get(), CLONE_NEWNET) != 0) {
      made = OsError("setns", path, errno);
    } else {
      made = openTun(name);
    }
  }).join();
  return made;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The TCP source port of `packet` if it opens a connection (SYN without ACK).
std::optional<unsigned> synSourcePort(const unsigned char* packet, std::size_t size) {
  // Only IPv4 (version 4) carrying TCP (protocol 6) goes further.
  if (size < 20 || (packet[0] >> 4) != 4 || packet[9] != 6) return std::nullopt;
  // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20, so the flags are
  // at byte 33 and at least 34 bytes are needed.
  const std::size_t tcp = (packet[0] & 0x0f) * 4u;
  if (size < tcp + 14) return std::nullopt;
  const unsigned flags = packet[tcp + 13];
  // 0x12 masks ACK (0x10) and SYN (0x02); a SYN-ACK reply keeps both bits and is refused.
  if ((flags & 0x12) != 0x02) return std::nullopt;
  return (packet[tcp] << 8) | packet[tcp + 1];
}

struct Held {
  Clock::time_point release;
  std::vector<unsigned char> bytes;
};

}  // namespace

Result<std::unique_ptr<Wire>> Wire::Start(pid_t far_pid, WireConditions conditions) {
  Result<UniqueFd> near = openTun(kNearDevice);
  if (!near.ok()) return near.error();
  Result<UniqueFd> far = openTunIn(far_pid, kFarDevice);
  if (!far.ok()) return far.error();
  const std::string inside = "nsenter -t " + std::to_string(far_pid) + " -n ip ";
  // The && chain stops at the first failure. The near link must be up before the broadcast route
  // can be added to it.
  if (!run(std::string("ip addr add ") + kNear + " peer " + kFar + " dev " + kNearDevice +
           " && ip link set " + kNearDevice + " up && ip route add 255.255.255.255/32 dev " +
           kNearDevice + " && " + inside + "link set lo up && " + inside + "addr add " + kFar +
           " peer " + kNear + " dev " + kFarDevice + " && " + inside + "link set " + kFarDevice +
           " up")) {
    return Error("cannot set up the wire's addresses");
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return OsError("pipe", "", errno);
  return std::unique_ptr<Wire>(new Wire(std::move(*near), std::move(*far), UniqueFd(stop[0]),
                                        UniqueFd(stop[1]), conditions));
}

Wire::Wire(UniqueFd near, UniqueFd far, UniqueFd stop_reader, UniqueFd stop_writer,
           WireConditions conditions)
    : near_(std::move(near)),
      far_(std::move(far)),
      stop_reader_(std::move(stop_reader)),
      stop_writer_(std::move(stop_writer)),
      conditions_(conditions),
      carrier_([this] { carry(); }) {}

Wire::~Wire() {
  // Closing the only writer wakes a poll that may have no timeout; joining first could wait
  // forever. Packets still queued are discarded.
  stop_writer_ = UniqueFd();  // the carrier sees the pipe close
  carrier_.join();
}

void Wire::Set(WireConditions conditions) {
  std::lock_guard lock(mutex_);
  conditions_ = conditions;
}

int Wire::ConnectionsOpened() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(syn_ports_.size());
}

void Wire::carry() {
  // The fixed seed gives the same sequence of loss draws in each run.
  std::mt19937 random(20261216);
  std::uniform_real_distribution<double> chance(0, 1);
  // Packets on their way, to the far end and to the near end, in order of release.
  std::deque<Held> held[2];
  const int to[2] = {far_.get(), near_.get()};
  std::vector<unsigned char> buffer(65536);
  for (;;) {
    const auto now = Clock::now();
    int wait_ms = -1;
    for (int way = 0; way < 2; ++way) {
      while (!held[way].empty() && held[way].front().release <= now) {
        const Held& packet = held[way].front();
        (void)::write(to[way], packet.bytes.data(), packet.bytes.size());
        held[way].pop_front();
      }
      if (!held[way].empty()) {
        // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and spin until the
        // release time.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(held[way].front().release - now);
        wait_ms = wait_ms < 0 ? static_cast<int>(left.count())
                              : std::min(wait_ms, static_cast<int>(left.count()));
      }
    }
    pollfd ready[3] = {
        {near_.get(), POLLIN, 0}, {far_.get(), POLLIN, 0}, {stop_reader_.get(), POLLIN, 0}};
    if (::poll(ready, 3, wait_ms) < 0 && errno != EINTR) return;
    if (ready[2].revents != 0) return;
    for (int way = 0; way < 2; ++way) {
      if (ready[way].revents == 0) continue;
      const ssize_t got = ::read(way == 0 ? near_.get() : far_.get(), buffer.data(), buffer.size());
      if (got <= 0) continue;
      const auto size = static_cast<std::size_t>(got);
      std::lock_guard lock(mutex_);
      if (way == 0) {
        // Recorded before the drop test, so a lost SYN counts too; its retransmission has the same
        // port and adds nothing to the set.
        if (auto port = synSourcePort(buffer.data(), size)) syn_ports_.insert(*port);
      }
      // Draws lie in [0, 1), so a loss of 0 drops nothing and a loss of 1 drops everything.
      if (conditions_.cut || chance(random) < conditions_.loss) continue;
      // A later packet never overtakes an earlier one, even when the delay shrinks.
      auto release = Clock::now() + conditions_.delay;
      // If a packet is due at 200 ms and the delay then falls to 10 ms, one read at 50 ms is held
      // until 200, not 60. This also keeps each queue sorted, so checking its front is enough.
      if (!held[way].empty()) release = std::max(release, held[way].back().release);
      held[way].push_back({release, {buffer.begin(), buffer.begin() + got}});
    }
  }
}

}  // namespace cli::testkit

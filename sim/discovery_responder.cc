/*
 * Runs a UDP responder on a thread of its own. Start does all that can fail on the socket and
 * reports it as a Result; the object is built, and its thread started, only once the socket is
 * bound. The thread then alternates between sending junk that is due and waiting briefly for a
 * datagram. The list of received datagrams is shared with callers under a mutex, and an atomic
 * flag ends the loop.
 */
#include "sim/discovery_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "internal/common/os_error.h"

namespace cli::sim {
namespace {

constexpr std::string_view kRequest = "TALVEN_DISCOVER";
// The longest wait between two looks at stopping_. Nothing wakes the poll when the flag is set, so
// this bounds how long the destructor's join takes on a quiet socket.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

}  // namespace

Result<std::unique_ptr<DiscoveryResponder>> DiscoveryResponder::Start(ResponderOptions options) {
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return OsError("socket", "", errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options.port));
  // inet_pton takes a numeric IPv4 address only, so a host name such as "localhost" ends here.
  if (::inet_pton(AF_INET, options.bind_address.c_str(), &address.sin_addr) != 1) {
    return Error("bad bind address " + options.bind_address);
  }
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return OsError("bind", options.bind_address, errno);
  }
  // Reads the address back after the bind: with port 0 the kernel has only now picked the port
  // that port() reports.
  socklen_t size = sizeof address;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size);
  const int port = ntohs(address.sin_port);
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<DiscoveryResponder>(
      new DiscoveryResponder(std::move(options), std::move(socket), port));
}

DiscoveryResponder::DiscoveryResponder(ResponderOptions options, UniqueFd socket, int port)
    : options_(std::move(options)), socket_(std::move(socket)), port_(port) {
  // Started in the body, when every member is initialised, because serve uses them at once.
  thread_ = std::thread([this] { serve(); });
}

// The join must finish before the members go, as serve still uses the socket, the mutex and the
// list.
DiscoveryResponder::~DiscoveryResponder() {
  stopping_ = true;
  thread_.join();
}

std::vector<std::string> DiscoveryResponder::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void DiscoveryResponder::serve() {
  std::vector<sockaddr_in> flooded;  // requesters that get junk until we stop
  auto next_junk = std::chrono::steady_clock::now();
  const auto send = [this](const sockaddr_in& to, std::string_view datagram) {
    ::sendto(socket_.get(), datagram.data(), datagram.size(), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  };
  while (!stopping_) {
    if (!flooded.empty() && std::chrono::steady_clock::now() >= next_junk) {
      for (const sockaddr_in& to : flooded) send(to, "junk");
      // Counted from the planned time, not from now, so that late wake-ups do not add up. At 50 ms
      // with polls every 20 ms, rounds go out at about 60, 100, 160 and 200 ms, which still
      // averages 50.
      next_junk += options_.junk_every;
    }
    pollfd readable{socket_.get(), POLLIN, 0};
    // `flooded` fills only when junk_every is above zero, so this wait is never zero and the loop
    // does not spin.
    const auto wait =
        flooded.empty() ? kPollInterval : std::min(kPollInterval, options_.junk_every);
    if (::poll(&readable, 1, static_cast<int>(wait.count())) <= 0) continue;

    char buffer[2048];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got = ::recvfrom(socket_.get(), buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0) continue;
    const std::string datagram(buffer, static_cast<std::size_t>(got));
    {
      std::lock_guard lock(mutex_);
      // Recorded before the comparison below, so Received also shows datagrams that get no answer.
      // The match is on the whole datagram: a request with a trailing newline is recorded and
      // ignored.
      received_.push_back(datagram);
    }
    if (datagram != kRequest) continue;
    if (options_.replies.empty()) send(from, "TALVEN|" + options_.advertised);
    for (const std::string& reply : options_.replies) send(from, reply);
    if (options_.junk_every.count() > 0) {
      // A requester that asks twice is listed twice and gets two junk datagrams a round.
      flooded.push_back(from);
      next_junk = std::chrono::steady_clock::now();
    }
  }
}

}  // namespace cli::sim

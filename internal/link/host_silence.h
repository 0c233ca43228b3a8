// An exchange fails once the daemon's host has been silent for the liveness limit, counted
// from the host's last sign of life, not from the request: a command typed 100 s after the
// host vanished fails 15 s later at most, not 115 s later. The kernel cannot do this alone: its
// keepalive probes stop while a request is unacknowledged, and TCP_USER_TIMEOUT counts from
// the request's first sending.
//
// While an exchange waits, the link process looks at how long ago the daemon's host last
// acknowledged anything on the connection (a reply, the request, or a keepalive probe:
// TCP_INFO's tcpi_last_ack_recv); once that is the limit, it shuts the connection down,
// which fails the exchange. A daemon that is slow to answer on a living host is waited for
// without end, since its host answers the probes.
//
// The look is taken by a timer's signal handler, at the moment the limit would be reached
// if nothing more came: nothing wakes while no exchange waits, and an exchange costs no
// system call while the timer is armed (it stays armed from one exchange to the next
// until it fires: once after the last exchange, then never while the link is idle).
//
// The link process only, from the one thread that makes the exchanges: WatchHostSilence
// once after the dial, then ExchangeBegins and ExchangeEnds around each exchange. The
// timer's signal (SIGALRM) goes to that thread.
#pragma once

#include <chrono>

namespace cli::link {

// Watches the connection that inbound_watch.h watches, with `limit`; false where it cannot
// (the connection is not TCP, the system has no such timer, or `limit` is not positive),
// which leaves the link to the kernel's own limits.
bool WatchHostSilence(std::chrono::milliseconds limit);

void ExchangeBegins();
void ExchangeEnds();

// Whether the watch has shut the connection down: the host had been silent for the limit.
bool HostFellSilent();

}  // namespace cli::link

#pragma once
// The system uptime: seconds on the monotonic clock, which the wall clock
// being set does not move. Deadlines and sampling intervals are measured on it.

namespace bw {

double systemUptime();

// Seconds since the machine started, time spent suspended included.
double bootUptime();

} // namespace bw

/*
 * Reads the CPU-time clock of the process or the calling thread and joins its seconds and
 * nanoseconds into one double.
 */
#include "frontend/app/cpu_time.h"

#include <ctime>

namespace kx98 {

namespace {
double seconds_of(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
}  // namespace

double process_cpu_seconds() {
  return seconds_of(CLOCK_PROCESS_CPUTIME_ID);
}

double thread_cpu_seconds() {
  return seconds_of(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace kx98

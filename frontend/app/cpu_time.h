#pragma once
// Processor time used so far, user and system together, for the window's --stats figures.
namespace kx98 {

// By the whole process.
double process_cpu_seconds();
// By the calling thread.
double thread_cpu_seconds();

}  // namespace kx98

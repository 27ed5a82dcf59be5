#pragma once
// How a program presents itself to the host that starts it: its name, the reset of its static
// state to the values at program start, and its main routine.
namespace kx98 {

struct Program {
  const char* name;
  void (*reset)();                     // static state back to program start
  int (*main)(int argc, char** argv);  // returns the exit status
};

}  // namespace kx98

#include "platform/runtime.h"

#include <stdexcept>
#include <utility>

#include "platform/kit_state.h"

namespace kx98 {

namespace {
pc98::Machine* g_bound = nullptr;

// Binds the machine and opens the program's DOS process; both are undone on every way out of
// the program, exceptions included.
class Binding {
 public:
  explicit Binding(pc98::Machine& m) : machine_(m) {
    g_bound = &m;
    m.dos_program_start();
  }
  ~Binding() {
    machine_.dos_program_end();
    g_bound = nullptr;
  }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

 private:
  pc98::Machine& machine_;
};

// The kit's state as at a program load.
void reset_kit() {
  // A named fresh state rather than a temporary: GCC 12 at -O3 otherwise warns that the
  // temporary's std::function may be used uninitialised.
  kit::KitState fresh;
  kit::kit_state = std::move(fresh);
}

}  // namespace

pc98::Machine* bound_machine() {
  return g_bound;
}

int run_program(pc98::Machine& machine, const Program& program,
                const std::vector<std::string>& args) {
  if (g_bound != nullptr) throw std::logic_error("kx98: a program is already running on a machine");
  reset_kit();
  if (program.reset != nullptr) program.reset();
  Binding binding(machine);
  // The kit's pattern memory belongs to the program: a new program starts with none registered.
  machine.patterns.clear();

  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.emplace_back(program.name != nullptr ? program.name : "");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  try {
    return program.main(static_cast<int>(storage.size()), argv.data());
  } catch (const pc98::ProgramTerminated& end) {
    return end.status;
  }
}

}  // namespace kx98

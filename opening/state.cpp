/*
 * Keeps the shared State and restores it by assigning defaults.
 */
#include "opening/state.h"

namespace opening {

State state;

void reset_state() {
  state = State{};
}

}  // namespace opening

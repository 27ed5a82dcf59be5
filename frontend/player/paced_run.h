#pragma once
// A program played in real time with no screen (kx98 run --realtime, kx98-opening without a
// display): its machine runs in virtual time, as a recording's does, and the player holds it
// at every retrace until the wall clock reaches that retrace's machine time. So the run does
// what the virtual one does at the same machine times, and takes as long on the wall clock as
// it takes in machine time: the machine time each operation costs (--op-cost-us) passes as
// slowly as on the slower machine it stands for.
#include "frontend/app/session.h"

namespace kx98 {

// Runs the session's program (a session in virtual time) paced against the wall clock and
// returns its exit status; throws as Session::run does, the machine-time limit included.
int run_paced(Session& session);

}  // namespace kx98

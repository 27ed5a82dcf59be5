#pragma once
// A program's run for a player that seeks (player.h). It goes on as one run until a seek goes
// back before the present retrace (RunAgain): then the program starts again on a fresh machine
// from power-on, the keys pressed before the seek's time queued at their machine times, and
// the player runs it unseen up to that time. Everything a run depends on is in its session
// (the machine options and their --key-at presses) and in those keys, so the run again is the
// run before it up to there.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "frontend/app/session.h"
#include "frontend/player/player.h"

namespace kx98 {

class SeekRun {
 public:
  // A session as the first one was made: the same program, machine options, trace and console.
  using Maker = std::function<std::unique_ptr<Session>()>;
  // What the screen does at each retrace (see Player::passing and Player::retrace); also
  // called at the power-on of each run again, where a seek before the first retrace lands.
  using Listener = std::function<void(pc98::Machine&)>;
  // The player's keys for a run again (Player::keys_for_run_again, under the screen's lock).
  using Keys = std::function<std::vector<TimedKey>()>;

  // Without make, no run again: seeks are not offered (a run in real time).
  SeekRun(std::unique_ptr<Session> first, Maker make);

  bool can_seek() const { return static_cast<bool>(make_); }
  // The present run's session: a seek back replaces it.
  Session& session() { return *session_; }
  // Runs the program to its end with listener at each retrace, again from power-on at each
  // RunAgain; returns its exit status.
  int run(const Listener& listener, const Keys& keys);
  // A fresh session from power-on with these keys queued, for the seek under way (a seek
  // back once the program has ended); run() starts it.
  void start_again(const std::vector<TimedKey>& keys);

 private:
  std::unique_ptr<Session> session_;
  const Maker make_;
  bool fresh_ = false;     // the session is a run again, not yet started
  uint64_t furthest_ = 0;  // machine time the runs before this one reached
};

}  // namespace kx98

#pragma once
// The player: a machine in virtual time played against a host clock, as a window, the page or
// any other screen shows it. At every retrace the screen hands the player that retrace's
// machine time; the player says when the machine may go on (waiting, through the screen, until
// the host clock reaches that time, or while paused) and when the retrace's picture is due.
// The player has no clock and no thread of its own: the screen hands in its clock, and waits,
// wakes and draws in its own way (a thread's condition variable, the browser's timers).
//
// Machine time runs against the host clock from an anchor (a machine time and the host time
// it falls at) at a speed; a pause, a change of speed and lag let go of move the anchor, so
// that machine time goes on from where it is and never jumps.
//
// A seek goes to any machine time by running the machine in virtual time, unseen and without
// waiting: ahead from where it is, or again from power-on (the screen starts the program
// again on a fresh machine, see seek_run.h) with the keys pressed before that time. The run is
// deterministic, so the picture a seek lands on is the one `kx98 shot --at` shows then.
#include <cstdint>
#include <optional>
#include <vector>

#include "frontend/player/host_keys.h"

namespace kx98 {

// Host time in nanoseconds, on a clock that never goes back.
class HostClock {
 public:
  virtual int64_t now_ns() const = 0;

 protected:
  ~HostClock() = default;
};

// What the screen does for the player while a retrace waits.
class PlayerHost {
 public:
  // Sleeps until the host clock reaches until_ns (for ever when none), or less when the player
  // is told something meanwhile (a pause, a step, a speed): then the screen wakes the wait.
  virtual void wait(std::optional<int64_t> until_ns) = 0;
  // The retrace's picture is due: on screen now.
  virtual void show() = 0;
  // Called whenever the player looks at its state again: the screen's own requests at a
  // retrace (a screenshot; a stop, which may throw out of the retrace).
  virtual void poll() {}
  // A seek landed at machine time machine_ns (at the end of the program, when that came
  // first); its picture is shown next.
  virtual void seeked(uint64_t /*machine_ns*/) {}

 protected:
  ~PlayerHost() = default;
};

// Machine time at num / den times the host clock's pace.
struct Speed {
  uint32_t num = 1, den = 1;
  bool operator==(const Speed&) const = default;
};

struct PlayerRules {
  // Further behind the host clock than this and the machine is not rushed through the gap: it
  // goes on from where it is. None: every retrace is caught up.
  std::optional<int64_t> max_lag_ns;
  // How far ahead of the host clock a retrace that changed nothing may run on without waiting
  // (a screen whose wake-ups cost more than the machine's work waits only for pictures).
  int64_t lead_ns = 0;
};

// A key the machine gets at a machine time.
struct TimedKey {
  uint64_t t_ns = 0;
  uint8_t scan = 0, code = 0;
  bool operator==(const TimedKey&) const = default;
};

// Thrown out of Player::passing or Player::retrace when a seek goes back before the present
// retrace: the screen ends the run and starts the program again from power-on (seek_run.h).
struct RunAgain {};

// The machine time of the last retrace at or before t_ns (0 before the first): where a seek
// to t_ns lands, the picture `kx98 shot --at` shows for it.
uint64_t retrace_at_or_before(uint64_t t_ns);

class Player {
 public:
  Player(const HostClock& clock, PlayerRules rules) : clock_(clock), rules_(rules) {}

  // Machine time machine_ns falls at the host clock's present time: the start of a run.
  void start(uint64_t machine_ns);

  // At a retrace (its machine time; changed: it changed the picture): returns once the machine
  // may go on, having shown the picture when due. Returns how late the retrace went on against
  // the host clock, or none when a step let it go while paused.
  std::optional<int64_t> retrace(uint64_t machine_ns, bool changed, PlayerHost& host);

  // --- steering, between retraces or while one waits (the screen then wakes the wait) -------
  // A pause holds the machine at the retrace it reaches next (its picture on screen); when it
  // goes on, machine time goes on from there.
  void set_paused(bool paused);
  bool paused() const { return paused_; }
  // While paused: one retrace more, held at as soon as the machine reaches it (a step does not
  // wait for that retrace's time), then paused again. False when not paused.
  bool step();
  void set_speed(Speed speed);
  Speed speed() const { return speed_; }
  // Carries out the player's own commands (pause, step, speeds); false for the screen's own
  // (fullscreen, screenshot, help).
  bool command(HostCommand command);

  // The host time machine time falls at, at the present anchor and speed.
  int64_t host_time_of(uint64_t machine_ns) const;

  // --- seeking ---------------------------------------------------------------------------
  // Goes to machine time t_ns (see retrace_at_or_before), paused or at the speed it had; a
  // later seek before it lands takes its place.
  void seek(uint64_t t_ns);
  // A seek by delta_ns from the present time (0 at the least).
  void seek_by(int64_t delta_ns);
  // Where a seek under way goes.
  std::optional<uint64_t> seeking() const { return seek_; }
  // The machine time the screen is at: a seek's while one is under way, else the last
  // retrace's (or the program's end) handed in.
  uint64_t time() const { return seek_ ? *seek_ : last_ns_; }
  // At a retrace, before the screen takes in its picture: true while a seek runs the machine
  // past it unseen (the screen then lets the machine go on at once, without retrace()).
  // Throws RunAgain when the seek goes back before it.
  bool passing(uint64_t machine_ns, PlayerHost& host);
  // The program ended at machine_ns. True when a seek past the end was under way: it lands
  // there, and the screen goes on showing the last picture; false when the run is over.
  bool ended(uint64_t machine_ns, PlayerHost& host);

  // --- the keys pressed at the screen ---------------------------------------------------
  // A key press for the machine; it gets it after the next retrace the player is handed.
  void press(uint8_t scan, uint8_t code);
  // The keys pressed since the last call, at machine_ns (a retrace's time) + 1 ns, for the
  // screen to queue on the machine; remembered, so that a run again from power-on gets each
  // at its time. None while a seek is under way: they come once it has landed.
  std::vector<TimedKey> take_keys(uint64_t machine_ns);
  // The keys a run again from power-on gets for the seek under way: those pressed up to where
  // it lands. The later ones are forgotten, as the run goes back to before they were pressed.
  std::vector<TimedKey> keys_for_run_again();

 private:
  // A seek under way at a retrace the player is handed: lands there (true), or throws
  // RunAgain when it goes back before it; false when it goes on ahead or there is none.
  bool land(uint64_t machine_ns, PlayerHost& host);
  void anchor(uint64_t machine_ns, int64_t host_ns);
  // The machine time the host clock has reached (not the machine's, which may be ahead or late).
  uint64_t machine_time_now() const;
  // Holds the retrace while paused; true when a step lets it go.
  bool hold(uint64_t machine_ns, PlayerHost& host);
  // The present retrace's picture, once.
  void show(PlayerHost& host);

  const HostClock& clock_;
  const PlayerRules rules_;
  uint64_t anchor_machine_ns_ = 0;
  int64_t anchor_host_ns_ = 0;
  Speed speed_;
  bool paused_ = false;
  bool resumed_ = false;           // the pause ended: machine time goes on from the next retrace
  int steps_ = 0;                  // asked for while paused
  bool stepped_ = false;           // a step let the last retrace go: the next one is held at once
  bool shown_ = true;              // the machine's present picture is on screen
  std::optional<uint64_t> seek_;   // under way, to this machine time
  bool landed_ = false;            // a seek landed: machine time goes on from this retrace
  uint64_t last_ns_ = 0;           // the last retrace handed in
  std::vector<TimedKey> pressed_;  // not yet taken
  std::vector<TimedKey> keys_;     // taken, by time
};

}  // namespace kx98

#include "frontend/player/player.h"

#include <algorithm>
#include <utility>

#include "machine/retrace_clock.h"

namespace kx98 {

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

}  // namespace

uint64_t retrace_at_or_before(uint64_t t_ns) {
  using pc98::RetraceClock;
  // An estimate from the rate, then the exact retrace times on either side of it.
  uint64_t k =
      t_ns / RetraceClock::k100sInNs * RetraceClock::kRetracesPer100s +
      t_ns % RetraceClock::k100sInNs * RetraceClock::kRetracesPer100s / RetraceClock::k100sInNs;
  while (k > 0 && RetraceClock::retrace_time_ns(k) > t_ns) --k;
  while (RetraceClock::retrace_time_ns(k + 1) <= t_ns) ++k;
  return RetraceClock::retrace_time_ns(k);
}

void Player::start(uint64_t machine_ns) {
  anchor(machine_ns, clock_.now_ns());
  last_ns_ = machine_ns;
}

void Player::anchor(uint64_t machine_ns, int64_t host_ns) {
  anchor_machine_ns_ = machine_ns;
  anchor_host_ns_ = host_ns;
}

int64_t Player::host_time_of(uint64_t machine_ns) const {
  // Machine time before the anchor (a retrace run late) lies before the anchor's moment.
  const int64_t machine =
      static_cast<int64_t>(machine_ns) - static_cast<int64_t>(anchor_machine_ns_);
  return anchor_host_ns_ + machine * speed_.den / speed_.num;
}

uint64_t Player::machine_time_now() const {
  const int64_t elapsed = clock_.now_ns() - anchor_host_ns_;
  if (elapsed <= 0) return anchor_machine_ns_;
  return anchor_machine_ns_ + static_cast<uint64_t>(elapsed) * speed_.num / speed_.den;
}

std::optional<int64_t> Player::retrace(uint64_t machine_ns, bool changed, PlayerHost& host) {
  last_ns_ = machine_ns;
  // A change a step let go unshown is still to be shown, unchanged retrace or not.
  if (changed) shown_ = false;
  const bool stepped = std::exchange(stepped_, false);
  host.poll();
  if (seek_ && !land(machine_ns, host)) return std::nullopt;
  if (resumed_ || landed_) {
    anchor(machine_ns, clock_.now_ns());
    resumed_ = landed_ = false;
  }
  if (!changed && !paused_) {
    const int64_t ahead = host_time_of(machine_ns) - clock_.now_ns();
    if (ahead < rules_.lead_ns) return -ahead;
  }
  for (;;) {
    const int64_t now = clock_.now_ns();
    if (resumed_ || landed_) {
      anchor(machine_ns, now);
      resumed_ = landed_ = false;
    }
    int64_t due = host_time_of(machine_ns);
    if (rules_.max_lag_ns && now - due > *rules_.max_lag_ns) {
      anchor(machine_ns, now);
      due = now;
    }
    // Paused, the machine holds at the retrace once its time has come, or at once when a step
    // brought it there; a step goes at once.
    if (paused_ && (steps_ > 0 || due <= now || stepped)) {
      if (hold(machine_ns, host)) return std::nullopt;
      continue;
    }
    if (due <= now) {
      show(host);
      return now - due;
    }
    host.wait(due);
    host.poll();
    if (seek_ && !land(machine_ns, host)) return std::nullopt;
  }
}

bool Player::hold(uint64_t machine_ns, PlayerHost& host) {
  if (steps_ > 0) {
    --steps_;
    stepped_ = true;
    return true;
  }
  show(host);
  // The screen may have been told to step or go on while it showed the picture (the page's
  // listeners run inside show): that is not waited for.
  if (paused_ && steps_ == 0) host.wait(std::nullopt);
  host.poll();
  // A seek ahead lets the held retrace go, as a step does.
  return seek_ && !land(machine_ns, host);
}

void Player::show(PlayerHost& host) {
  if (shown_) return;
  shown_ = true;
  host.show();
}

void Player::set_paused(bool paused) {
  if (paused_ && !paused) resumed_ = true;
  paused_ = paused;
  steps_ = 0;
  stepped_ = false;
}

bool Player::land(uint64_t machine_ns, PlayerHost& host) {
  const uint64_t to = retrace_at_or_before(*seek_);
  if (to < machine_ns) throw RunAgain{};
  if (to > machine_ns) return false;
  seek_.reset();
  landed_ = true;
  steps_ = 0;
  stepped_ = false;
  host.seeked(machine_ns);
  return true;
}

bool Player::passing(uint64_t machine_ns, PlayerHost& host) {
  last_ns_ = machine_ns;
  return seek_ && !land(machine_ns, host);
}

bool Player::ended(uint64_t machine_ns, PlayerHost& host) {
  last_ns_ = machine_ns;
  if (!seek_) return false;
  // Where the program ended is as far as a seek goes; one to before the end runs again.
  if (*seek_ < machine_ns) throw RunAgain{};
  seek_.reset();
  steps_ = 0;
  stepped_ = false;
  host.seeked(machine_ns);
  return true;
}

void Player::seek(uint64_t t_ns) {
  seek_ = t_ns;
}

void Player::seek_by(int64_t delta_ns) {
  const int64_t to = static_cast<int64_t>(time()) + delta_ns;
  seek(to > 0 ? static_cast<uint64_t>(to) : 0);
}

void Player::press(uint8_t scan, uint8_t code) {
  pressed_.push_back(TimedKey{0, scan, code});
}

std::vector<TimedKey> Player::take_keys(uint64_t machine_ns) {
  if (seek_ || pressed_.empty()) return {};
  std::vector<TimedKey> taken = std::exchange(pressed_, {});
  for (TimedKey& k : taken) {
    k.t_ns = machine_ns + 1;
    keys_.push_back(k);
  }
  return taken;
}

std::vector<TimedKey> Player::keys_for_run_again() {
  if (seek_) {
    const uint64_t to = retrace_at_or_before(*seek_);
    std::erase_if(keys_, [to](const TimedKey& k) { return k.t_ns > to; });
  }
  return keys_;
}

bool Player::step() {
  if (!paused_) return false;
  ++steps_;
  return true;
}

void Player::set_speed(Speed speed) {
  // Machine time goes on from where the host clock has it, now at the new pace.
  anchor(machine_time_now(), clock_.now_ns());
  speed_ = speed;
}

bool Player::command(HostCommand command) {
  switch (command) {
    case HostCommand::pause:
      set_paused(!paused_);
      return true;
    case HostCommand::step:
      step();
      return true;
    case HostCommand::speed_1:
      set_speed({1, 1});
      return true;
    case HostCommand::speed_2:
      set_speed({2, 1});
      return true;
    case HostCommand::speed_half:
      set_speed({1, 2});
      return true;
    case HostCommand::seek_back:
      seek_by(-kSecondNs);
      return true;
    case HostCommand::seek_forward:
      seek_by(kSecondNs);
      return true;
    case HostCommand::seek_start:
      seek(0);
      return true;
    case HostCommand::fullscreen:
    case HostCommand::screenshot:
    case HostCommand::help:
      break;
  }
  return false;
}

}  // namespace kx98

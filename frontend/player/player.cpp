#include "frontend/player/player.h"

#include <utility>

namespace kx98 {

void Player::start(uint64_t machine_ns) {
  anchor(machine_ns, clock_.now_ns());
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
  // A change a step let go unshown is still to be shown, unchanged retrace or not.
  if (changed) shown_ = false;
  const bool stepped = std::exchange(stepped_, false);
  host.poll();
  if (resumed_) {
    anchor(machine_ns, clock_.now_ns());
    resumed_ = false;
  }
  if (!changed && !paused_) {
    const int64_t ahead = host_time_of(machine_ns) - clock_.now_ns();
    if (ahead < rules_.lead_ns) return -ahead;
  }
  for (;;) {
    const int64_t now = clock_.now_ns();
    if (resumed_) {
      anchor(machine_ns, now);
      resumed_ = false;
    }
    int64_t due = host_time_of(machine_ns);
    if (rules_.max_lag_ns && now - due > *rules_.max_lag_ns) {
      anchor(machine_ns, now);
      due = now;
    }
    // Paused, the machine holds at the retrace once its time has come, or at once when a step
    // brought it there; a step goes at once.
    if (paused_ && (steps_ > 0 || due <= now || stepped)) {
      if (hold(host)) return std::nullopt;
      continue;
    }
    if (due <= now) {
      show(host);
      return now - due;
    }
    host.wait(due);
    host.poll();
  }
}

bool Player::hold(PlayerHost& host) {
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
  return false;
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
    case HostCommand::fullscreen:
    case HostCommand::screenshot:
    case HostCommand::help:
      break;
  }
  return false;
}

}  // namespace kx98

#pragma once
// Short messages a screen shows over the picture for a while, as emulators do ("Paused",
// "Speed 2×", where a seek went, where a screenshot went): one at a time, the latest in place
// of the one before. They are the screen's, never part of the machine's picture, so no
// recording or screenshot has them. Texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>

#include "frontend/player/host_keys.h"
#include "frontend/player/player.h"

namespace kx98 {

class Messages {
 public:
  // How long a message stays.
  static constexpr int64_t kShownNs = 2'000'000'000;

  // Shows text from host time now_ns on.
  void show(std::string text, int64_t now_ns);
  // The message on screen at now_ns; none once it is gone.
  std::optional<std::string> at(int64_t now_ns) const;
  // When the message on screen goes; none when there is none.
  std::optional<int64_t> until() const;

 private:
  std::string text_;
  int64_t until_ns_ = 0;
};

// A machine time as the seek shows it: "4.00 s".
std::string time_message(uint64_t t_ns);
std::string screenshot_message(const std::string& path);
// On the way into fullscreen: how to leave it.
std::string fullscreen_message();
// What the player's command left (player: after it carried it out): "Paused", "Resumed",
// "Speed 2×", the time a seek goes to; none for a command with nothing to say (a step, and
// the screen's own, which have their own).
std::optional<std::string> command_message(HostCommand command, const Player& player);

}  // namespace kx98

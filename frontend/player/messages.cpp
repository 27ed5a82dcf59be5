/*
 * Keeps a single message with the host time it expires at, and words the texts that go in it. The
 * caller passes its own clock reading to show() and at(), so no timer runs here and a later show()
 * restarts the two seconds.
 */
#include "frontend/player/messages.h"

#include <cstdio>
#include <utility>

#include "frontend/app/i18n.h"

namespace kx98 {

void Messages::show(std::string text, int64_t now_ns) {
  text_ = std::move(text);
  until_ns_ = now_ns + kShownNs;
}

std::optional<std::string> Messages::at(int64_t now_ns) const {
  // The end is exclusive: a message shown at 1000 is still returned at 2000000999 and gone at
  // 2000001000.
  if (text_.empty() || now_ns >= until_ns_) return std::nullopt;
  return text_;
}

std::optional<int64_t> Messages::until() const {
  if (text_.empty()) return std::nullopt;
  return until_ns_;
}

std::string time_message(uint64_t t_ns) {
  // Hundredths, rounded down: a time shown never lies past the machine's.
  const uint64_t centis = t_ns / 10'000'000;
  char text[32];
  // The padding keeps 4050000000 ns at "4.05 s". The largest uint64_t time takes 16 characters, so
  // nothing is cut off.
  std::snprintf(text, sizeof text, "%llu.%02llu s", static_cast<unsigned long long>(centis / 100),
                static_cast<unsigned long long>(centis % 100));
  return text;
}

std::string screenshot_message(const std::string& path) {
  return trf("Screenshot saved: {0}", path);
}

std::string fullscreen_message() {
  return tr("Fullscreen: Alt+Enter or F12 F to leave");
}

std::optional<std::string> command_message(HostCommand command, const Player& player) {
  switch (command) {
    case HostCommand::pause:
      return player.paused() ? tr("Paused") : tr("Resumed");
    case HostCommand::speed_1:
      return tr("Speed 1\u00d7");
    case HostCommand::speed_2:
      return tr("Speed 2\u00d7");
    case HostCommand::speed_half:
      return tr("Speed 0.5\u00d7");
    case HostCommand::seek_back:
    case HostCommand::seek_forward:
    case HostCommand::seek_start:
      // A seek still under way makes time() return its target, so the text is right before the
      // machine gets there.
      return time_message(player.time());
    case HostCommand::step:
    case HostCommand::fullscreen:
    case HostCommand::screenshot:
    case HostCommand::help:
      break;
  }
  return std::nullopt;
}

}  // namespace kx98

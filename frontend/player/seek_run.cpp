#include "frontend/player/seek_run.h"

#include <algorithm>
#include <utility>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"

namespace kx98 {

SeekRun::SeekRun(std::unique_ptr<Session> first, Maker make)
    : session_(std::move(first)), make_(std::move(make)) {}

int SeekRun::run(const Listener& listener, const Keys& keys) {
  for (;;) {
    pc98::Machine& m = session_->machine();
    m.set_retrace_listener(listener);
    try {
      if (std::exchange(fresh_, false)) listener(m);
      const int status = session_->run();
      m.set_retrace_listener(nullptr);
      return status;
    } catch (const RunAgain&) {
      m.set_retrace_listener(nullptr);
      start_again(keys());
    }
  }
}

void SeekRun::start_again(const std::vector<TimedKey>& keys) {
  if (!make_) throw Failure{kRuntimeStatus, tr("this run cannot go back")};
  furthest_ = std::max(furthest_, session_->machine().now_ns());
  // The run before lets go of its machine (and drops its unfinished trace) first.
  session_.reset();
  session_ = make_();
  // What the program printed up to there it prints again: once is enough.
  session_->mute_console_until(furthest_);
  pc98::Machine& m = session_->machine();
  for (const TimedKey& k : keys) m.queue_key_at(k.t_ns, k.scan, k.code);
  fresh_ = true;
}

}  // namespace kx98

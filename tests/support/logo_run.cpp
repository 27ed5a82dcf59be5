/*
 * Runs the logo program on a machine and sorts its trace, event by event, into flips, frames and
 * trailing operations. The two fades switch between three phases; within them the parser remembers
 * the previous operation, the open frame and the flip that later waits and text writes belong to.
 */
#include "tests/support/logo_run.h"

#include "opening/launch_marker.h"
#include "opening/opening.h"
#include "platform/runtime.h"

namespace logo_run {

namespace {

enum class Phase { preparation, animation, after };

class Parser {
 public:
  explicit Parser(LogoRun& run) : run_(run) {}

  void on(const pc98::TraceEvent& ev) {
    // Nested events are dropped before previous_ is set, so an operation traced inside another
    // cannot come between the two page writes of a flip.
    if (ev.depth != 0) return;
    const bool flip = ev.op == "set_show_page" && previous_ == "set_draw_page";
    previous_ = ev.op;
    if (phase_ == Phase::after) {
      run_.ops_after_animation.push_back(ev.op);
      return;
    }
    if (ev.op == "fade_from_white") {
      phase_ = Phase::animation;
      run_.fade_in_t_us = ev.t_us;
      current_flip_ = nullptr;
      return;
    }
    if (ev.op == "fade_to_black" && phase_ == Phase::animation) {
      phase_ = Phase::after;
      run_.fade_out_t_us = ev.t_us;
      run_.ops_after_animation.push_back(ev.op);
      return;
    }
    if (flip) {
      if (phase_ == Phase::preparation) {
        run_.preparation.emplace_back();
        current_flip_ = &run_.preparation.back();
      } else {
        open_frame().flip.t_us = ev.t_us;
        current_flip_ = &run_.frames.back().flip;
        // Closing the frame leaves current_flip_ set, so retraces and text writes that follow
        // count for this flip until the next frame opens or the fade to black.
        frame_open_ = false;
      }
      current_flip_->t_us = ev.t_us;
      return;
    }
    if (ev.op == "retrace_wait" && current_flip_ != nullptr) {
      ++current_flip_->delay;
    } else if (ev.op == "text_write_attr" && current_flip_ != nullptr) {
      current_flip_->indicator.push_back({*ev.str("s"), static_cast<int>(*ev.num("attribute"))});
    } else if (phase_ == Phase::animation && ev.op == "key_poll") {
      open_frame().poll_t_us = ev.t_us;
    } else if (phase_ == Phase::animation && ev.op == "pattern_draw") {
      open_frame().draws.push_back({static_cast<int>(*ev.num("x")), static_cast<int>(*ev.num("y")),
                                    static_cast<int>(*ev.num("n"))});
    }
  }

 private:
  // Opening a frame clears current_flip_, since emplace_back may move the frames it points into. A
  // flip with no poll or draw before it still gets a frame, with poll_t_us 0.
  Frame& open_frame() {
    if (!frame_open_) {
      run_.frames.emplace_back();
      frame_open_ = true;
      current_flip_ = nullptr;
    }
    return run_.frames.back();
  }

  LogoRun& run_;
  Phase phase_ = Phase::preparation;
  std::string previous_;
  Flip* current_flip_ = nullptr;
  bool frame_open_ = false;
};

}  // namespace

LogoRun run_logo(pc98::Machine& machine, const Observer& observer) {
  LogoRun run;
  Parser parser(run);
  machine.trace.set_sink([&](const pc98::TraceEvent& ev) {
    if (observer) observer(ev, machine);
    parser.on(ev);
  });
  run.status = kx98::run_program(machine, opening::program, {opening::LaunchMarker});
  // The sink refers to the local run and parser, so it is detached before they go.
  machine.trace.set_sink(nullptr);
  return run;
}

}  // namespace logo_run

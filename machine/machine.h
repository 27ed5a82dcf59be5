#pragma once
// The emulated PC-9801: every device the programs reach, behind the bus operations the kit uses
// (port I/O, software interrupts, memory) and the host operations a front end uses (clock, keys,
// screen, trace). Knows nothing of the programs that run on it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_system.h"
#include "machine/beeper.h"
#include "machine/bios_display.h"
#include "machine/bios_work_area.h"
#include "machine/config.h"
#include "machine/console.h"
#include "machine/conventional_memory.h"
#include "machine/dos_clock.h"
#include "machine/ems.h"
#include "machine/function_keys.h"
#include "machine/graphics.h"
#include "machine/interrupts.h"
#include "machine/keyboard.h"
#include "machine/palette.h"
#include "machine/pattern_store.h"
#include "machine/regs.h"
#include "machine/retrace_clock.h"
#include "machine/text_memory.h"
#include "machine/trace.h"

namespace pc98 {

// Thrown by the machine when MS-DOS ends the running program (function 4Ch, or the default
// Ctrl-C handler); the host's program start catches it.
struct ProgramTerminated {
  int status;
};

// Thrown by the machine when its clock passes the configured run limit with the program still
// running; nothing catches it on the way out of the program.
struct RunLimitReached {
  uint64_t limit_ns;
};

class Machine {
 public:
  explicit Machine(const Config& config = Config{});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const Config& config() const { return config_; }

  // --- bus, as the kit and the programs reach the hardware -----------------------------------
  void out(uint16_t port, uint8_t value);  // traced as "out"
  uint8_t in(uint16_t port);
  void int18(Regs& r);  // BIOS display service (also the text-mode extensions of the profile)
  void int21(Regs& r);  // MS-DOS
  void intdc(Regs& r);  // MS-DOS extension for the PC-9801 (function keys, console cursor)
  void int67(Regs& r);  // EMS driver (only answers when the profile has one)

  // --- clock ---------------------------------------------------------------------------------
  uint64_t now_ns() const { return clock.now_ns(); }
  uint64_t now_us() const { return clock.now_ns() / 1000; }
  uint32_t vsync_count() const { return clock.vsync_count(); }
  // Blocks until the start of the next vertical retrace (virtual time: jumps there; real time:
  // sleeps until its wall-clock deadline). Every retrace on the way runs the retrace interrupt.
  void wait_retrace();
  // Charges the profile's cost of one drawing operation (virtual time only), running the
  // retraces that fall into it; in real time it only catches up with the wall clock.
  void charge_op();
  // Runs every event that is due by now (retraces, queued keys). Called by the bus operations.
  void catch_up();

  // --- host side -----------------------------------------------------------------------------
  // Called on the machine's thread after every vertical retrace, e.g. to record or present the
  // screen of that frame.
  void set_retrace_listener(std::function<void(Machine&)> fn) { retrace_listener_ = std::move(fn); }
  // Bytes the DOS console prints (CR LF as printed, escape sequences removed).
  void set_console_sink(std::function<void(std::string_view)> fn) { console_sink_ = std::move(fn); }
  // A key press (PC-9801 key code and the character code it delivers) at a machine time.
  void queue_key_at(uint64_t t_ns, uint8_t scan, uint8_t code);
  // A key press now, from another thread (the window's event loop).
  void press_key_async(uint8_t scan, uint8_t code);

  // A Ctrl-C seen by MS-DOS: runs the handler behind INT 23h; with MS-DOS's own handler the
  // program ends (ProgramTerminated).
  void ctrl_break();
  static constexpr int kCtrlBreakStatus = 130;  // exit status of a program Ctrl-C ended

  // MS-DOS keeps the vectors 22h-24h (program end, Ctrl-C, critical error) in the new program's
  // PSP when it starts and puts them back when it ends, however it ends. The host's program
  // start calls these two around the program.
  void dos_program_start();
  void dos_program_end();

  // Bytes for the host's standard output, as the DOS console printed them.
  void console_output(std::string_view bytes);

  // Trace helpers for the kit: one event stamped with the machine time.
  void trace_op(std::string_view op,
                std::initializer_list<std::pair<std::string_view, TraceEvent::Value>> args = {});

  // --- devices -------------------------------------------------------------------------------
  Trace trace;
  RetraceClock clock;
  Graphics gfx;
  Palette palette;
  PatternStore patterns;
  TextMemory tvram;
  Console console;
  Keyboard keyboard;
  DosClock dos_clock;
  Interrupts interrupts;
  BiosWorkArea bios_area;
  Ems ems;
  ConventionalMemory conventional;
  FunctionKeys fkeys;
  Beeper beeper;
  CrtBios crt;  // CRT mode byte and extension registers behind INT 18h
  // The drive MS-DOS creates files on: the host's file system, or a test's own in its place.
  host::FileSystem* drive = &host::host_file_system();

 private:
  void on_retrace();  // one vertical retrace: interrupt, listener
  struct KeptVector {
    uint32_t address = 0;
    std::function<void()> handler;
  };
  std::array<KeptVector, 3> psp_vectors_{};  // 22h, 23h, 24h at program start
  bool psp_kept_ = false;
  // Moves machine time to t, running every retrace on the way at its own time.
  void advance_to(uint64_t t_ns);
  // Hands the keys whose time has come (queued and asynchronous) to the keyboard.
  void deliver_keys();

  struct QueuedKey {
    uint64_t t_ns;
    uint8_t scan, code;
  };
  std::vector<QueuedKey> queued_keys_;  // by time; equal times keep their order
  std::mutex async_mutex_;
  std::vector<QueuedKey> async_keys_;  // pressed by another thread, not yet delivered
  std::atomic<bool> async_pending_{false};

  Config config_;
  std::function<void(Machine&)> retrace_listener_;
  std::function<void(std::string_view)> console_sink_;
};

}  // namespace pc98

// INT 21h, the MS-DOS services the programs and the kit use: console output and input, the
// keyboard flush, the time of day, interrupt vectors and program end.
#include <cstddef>
#include <functional>

#include "machine/machine.h"

namespace pc98 {

namespace {

constexpr uint8_t kCtrlC = 0x03;

enum : uint8_t {
  kReadEcho = 0x01,
  kWriteChar = 0x02,
  kDirectIo = 0x06,
  kReadRaw = 0x07,
  kReadNoEcho = 0x08,
  kWriteString = 0x09,
  kFlushThenRead = 0x0C,
  kSetVector = 0x25,
  kGetTime = 0x2C,
  kSetTime = 0x2D,
  kGetVersion = 0x30,
  kGetVector = 0x35,
  kTerminate = 0x4C,
};

// A Ctrl-C typed ahead is seen by the services that check for it: it is taken out of the
// buffer and the Ctrl-C handler runs. Only the key at the head of the buffer counts, as
// MS-DOS looks only at the next key.
void check_break(Machine& m) {
  if (m.keyboard.empty()) return;
  const Keyboard::Entry e = m.keyboard.peek();
  if (e.code != kCtrlC || m.fkeys.for_scan(e.scan) != nullptr) return;
  m.keyboard.pop();
  m.ctrl_break();
}

// Waits (retrace by retrace) until a key byte is there. In virtual time only keys queued for a
// later machine time can end the wait, as on the machine only a key press can.
uint8_t wait_key_byte(Machine& m, bool break_checked) {
  while (true) {
    m.catch_up();
    const int b = m.console.read_key_byte(m);
    if (b < 0) {
      m.wait_retrace();
      continue;
    }
    if (break_checked && b == kCtrlC) {
      m.ctrl_break();
      continue;  // the handler returned: MS-DOS starts the read again
    }
    return static_cast<uint8_t>(b);
  }
}

}  // namespace

void Machine::int21(Regs& r) {
  catch_up();
  r.carry = false;
  switch (r.ah()) {
    case kReadEcho: {
      const uint8_t b = wait_key_byte(*this, true);
      console.put(*this, b);
      r.set_al(b);
      break;
    }
    case kWriteChar:
      // LF is printed as it is: the CR LF of text output is the caller's business.
      check_break(*this);
      console.put(*this, r.dl());
      r.set_al(r.dl());
      break;
    case kDirectIo:
      if (r.dl() != 0xFF) {
        console.put(*this, r.dl());
        r.set_al(r.dl());
      } else {
        // Without a zero flag in the register image, "no key" reads as AL = 0.
        const int b = console.read_key_byte(*this);
        r.set_al(b < 0 ? 0 : static_cast<uint8_t>(b));
      }
      break;
    case kReadRaw:
      r.set_al(wait_key_byte(*this, false));
      break;
    case kReadNoEcho:
      r.set_al(wait_key_byte(*this, true));
      break;
    case kWriteString: {
      check_break(*this);
      const auto* p = static_cast<const unsigned char*>(r.ptr);
      if (p != nullptr) {
        for (; *p != '$'; ++p) console.put(*this, *p);
      }
      r.set_al('$');
      break;
    }
    case kFlushThenRead: {
      keyboard.flush();
      console.drop_key_bytes();
      const uint8_t fn = r.al();
      if (fn == kReadEcho || fn == kDirectIo || fn == kReadRaw || fn == kReadNoEcho) {
        r.set_ah(fn);
        int21(r);
        r.set_ah(kFlushThenRead);
      }
      break;
    }
    case kSetVector: {
      // DS:DX is the new vector. A host handler behind it comes as a std::function<void()>* in
      // ptr (copied); without one the vector leads to no host code.
      const std::size_t n = r.al();
      interrupts.vectors[n] = (uint32_t{r.ds} << 16) | r.dx;
      const auto* handler = static_cast<const std::function<void()>*>(r.ptr);
      interrupts.handlers[n] = handler != nullptr ? *handler : std::function<void()>{};
      break;
    }
    case kGetVector: {
      // ES:BX is the vector; ptr points at the host handler behind it (an empty function when
      // none), for a caller that wants to put it back later with function 25h.
      const std::size_t n = r.al();
      r.es = static_cast<uint16_t>(interrupts.vectors[n] >> 16);
      r.bx = static_cast<uint16_t>(interrupts.vectors[n]);
      r.ptr = &interrupts.handlers[n];
      break;
    }
    case kGetTime: {
      const DosClock::Time t = dos_clock.at(now_ns());
      r.set_ch(t.hour);
      r.set_cl(t.minute);
      r.set_dh(t.second);
      r.set_dl(t.hundredths);
      break;
    }
    case kSetTime: {
      const DosClock::Time t{r.ch(), r.cl(), r.dh(), r.dl()};
      if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.hundredths > 99) {
        r.set_al(0xFF);
      } else {
        dos_clock.set(now_ns(), t);
        r.set_al(0x00);
      }
      break;
    }
    case kGetVersion:
      r.ax = 0x1E03;  // MS-DOS 3.30
      r.bx = 0;
      r.cx = 0;
      break;
    case kTerminate:
      throw ProgramTerminated{r.al()};
    default:
      // Not offered here: "invalid function".
      r.ax = 0x0001;
      r.carry = true;
      break;
  }
}

}  // namespace pc98

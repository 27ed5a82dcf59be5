/*
 * Looks up a trace event's arguments by name and turns an event into one JSON object. to_json
 * appends to a single string in a fixed order: time, vsync, op, the arguments as stored, then
 * depth. String values and op go through append_string, which walks the Shift-JIS bytes; keys are
 * copied unescaped, so they must not contain quotes, backslashes or control characters.
 */
#include "machine/trace.h"

#include <cstddef>
#include <cstdio>

#include "machine/shift_jis.h"

namespace pc98 {

// The first argument with this name decides, even if a later duplicate has the wanted type. The
// pointer refers into args and is void once args changes.
const int64_t* TraceEvent::num(std::string_view name) const {
  for (const auto& [key, value] : args)
    if (key == name) return std::get_if<int64_t>(&value);
  return nullptr;
}

const std::string* TraceEvent::str(std::string_view name) const {
  for (const auto& [key, value] : args)
    if (key == name) return std::get_if<std::string>(&value);
  return nullptr;
}

namespace {

// Converts one character (1 or 2 bytes) at s; returns the bytes it took, 0 if it does not
// decode.
size_t append_char(const unsigned char* s, size_t left, std::string& out) {
  const size_t len = is_sjis_lead_byte(s[0]) ? 2 : 1;
  // A lead byte in last place needs 2 bytes with 1 left, so the caller escapes it.
  if (len > left) return 0;
  const auto utf8 = sjis_to_utf8(std::string_view(reinterpret_cast<const char*>(s), len));
  if (!utf8) return 0;
  out += *utf8;
  return len;
}

void append_hex4(std::string& out, unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFF);
  out += buf;
}

// A Shift-JIS byte string as a JSON string in UTF-8. A byte that does not decode is written as
// the lone surrogate U+DC00+byte (the "surrogate escape" convention), so it stays recoverable.
void append_string(std::string& out, const std::string& s) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t left = s.size();
  while (left > 0) {
    const unsigned char c = *p;
    // Only the start of a character is tested here. A trail byte of 5Ch is consumed with its lead
    // byte by append_char, so it is not escaped as a backslash.
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            append_hex4(out, c);
          else
            out += static_cast<char>(c);
      }
      ++p;
      --left;
      continue;
    }
    const size_t took = append_char(p, left, out);
    if (took == 0) {
      append_hex4(out, 0xDC00u + c);
      ++p;
      --left;
    } else {
      p += took;
      left -= took;
    }
  }
  out += '"';
}

void append_field(std::string& out, std::string_view key) {
  out += ",\"";
  out += key;
  out += "\":";
}

}  // namespace

std::string to_json(const TraceEvent& ev) {
  std::string out;
  out.reserve(96);
  out += "{\"t\":";
  out += std::to_string(ev.t_us);
  out += ",\"vsync\":";
  out += std::to_string(ev.vsync);
  out += ",\"op\":";
  append_string(out, ev.op);
  for (const auto& [key, value] : ev.args) {
    append_field(out, key);
    if (const auto* n = std::get_if<int64_t>(&value)) {
      out += std::to_string(*n);
    } else {
      append_string(out, std::get<std::string>(value));
    }
  }
  if (ev.depth != 0) {
    append_field(out, "depth");
    out += std::to_string(ev.depth);
  }
  out += '}';
  return out;
}

}  // namespace pc98

// kx98 def in the page: the reading, checking, comparing and editing of kx.def that the command
// does, with its code (frontend/deftool/), for web/kx98.js's kx98.def. One entry, kx_def(op,
// ...); its result is in kx_def_text (text or JSON, or the reason it failed) and kx_def_bytes
// (a record).
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/main_guard.h"
#include "frontend/deftool/def_json.h"
#include "frontend/deftool/def_layout.h"
#include "frontend/deftool/def_report.h"
#include "frontend/deftool/def_set.h"

// Named, so that web/asyncify_remove.json can name it: nothing here runs while the live run
// sleeps.
namespace kx98::def_page {
namespace {

using kx98::Failure;
using kx98::def::Image;
using nlohmann::json;

struct Result {
  std::string text;
  std::string error_path;  // the field a refusal is about, or ""
  std::vector<uint8_t> bytes;
};

Result& result() {
  static Result r;
  return r;
}

struct Input {
  std::span<const uint8_t> a, b;
  std::string_view text;
};

// A whole record, as kx98 def show and diff take one, refused in their words.
Image record(std::span<const uint8_t> data, const char* which) {
  const std::string whole = std::to_string(definit::kDefFileSize);
  if (data.empty())
    throw Failure{kx98::kRuntimeStatus,
                  std::string(which) + " is empty, not a record of " + whole + " bytes"};
  if (data.size() != definit::kDefFileSize)
    throw Failure{kx98::kRuntimeStatus, std::string(which) + " is " + std::to_string(data.size()) +
                                            " bytes, not " + whole +
                                            " (kx98 def check tells more)"};
  Image image;
  std::memcpy(image.data(), data.data(), image.size());
  return image;
}

std::string findings_json(const std::vector<kx98::def::Finding>& findings) {
  json out = json::array();
  for (const auto& f : findings)
    out.push_back({{"offset", f.offset}, {"path", f.path}, {"line", f.line}});
  return out.dump();
}

std::string fields_json() {
  static const char* const kKinds[] = {"byte", "signed_byte", "extension", "text"};
  json out = json::array();
  for (const auto& f : kx98::def::fields())
    out.push_back({{"path", f.path},
                   {"where", f.where},
                   {"offset", f.offset},
                   {"size", f.size},
                   {"kind", kKinds[static_cast<int>(f.kind)]}});
  return out.dump();
}

void put_record(const Image& image) {
  result().bytes.assign(image.begin(), image.end());
}

// set: [path, value] or, for ext.E, pair.P and slot.S.pair, [path, value, value] on a copy of
// record a, as kx98 def set takes them.
void set_field(const Input& in) {
  Image image = record(in.a, "the file");
  const json args = json::parse(in.text);
  const std::string path = args.at(0).get<std::string>();
  result().error_path = path;
  const auto targets = kx98::def::set_targets(path);
  if (targets.empty()) throw Failure{kx98::kUsageStatus, "unknown field path '" + path + "'"};
  if (args.size() != targets.size() + 1)
    throw Failure{kx98::kUsageStatus, path + " takes " + std::to_string(targets.size()) +
                                          (targets.size() == 1 ? " value" : " values") + ", not " +
                                          std::to_string(args.size() - 1)};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    result().error_path = targets[i]->path;
    kx98::def::put_value(image, *targets[i], args.at(i + 1).get<std::string>());
  }
  put_record(image);
}

void run(std::string_view op, const Input& in) {
  Result& r = result();
  if (op == "fields") {
    r.text = fields_json();
  } else if (op == "defaults") {
    put_record(kx98::def::default_image());
  } else if (op == "read") {
    r.text = kx98::def::to_json(record(in.a, "the file"));
  } else if (op == "show") {
    r.text = kx98::def::show_text(record(in.a, "the file"));
  } else if (op == "check") {
    r.text = findings_json(kx98::def::check(in.a));
  } else if (op == "diff") {
    r.text = findings_json(kx98::def::differences(record(in.a, "A"), record(in.b, "B")));
  } else if (op == "write") {
    const Image base = in.b.empty() ? kx98::def::default_image() : record(in.b, "the base");
    put_record(kx98::def::from_json(in.text, base));
  } else if (op == "set") {
    set_field(in);
  } else {
    throw Failure{kx98::kUsageStatus, "unknown def operation '" + std::string(op) + "'"};
  }
}

// The field path a refusal's message starts with ("slot.0.text.1: ..."), or "".
std::string path_of(const std::string& message) {
  const std::string head = message.substr(0, message.find(": "));
  for (const char* block : {"ext", "pair", "slot", "tail"}) {
    if (head.rfind(block, 0) != 0) continue;
    if (head.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_.") == std::string::npos)
      return head;
  }
  return "";
}

}  // namespace
}  // namespace kx98::def_page

extern "C" {

// Runs op on a (an bytes), b (bn bytes) and text (tn bytes, UTF-8 or not, as a file holds it):
// 0 done, 1 refused with kx_def_text() saying why and kx_def_error_path() naming the field.
EMSCRIPTEN_KEEPALIVE int kx_def(const char* op, const uint8_t* a, int an, const uint8_t* b, int bn,
                                const char* text, int tn) {
  using namespace kx98::def_page;
  Result& r = result();
  r = Result{};
  try {
    run(op, {{a, static_cast<std::size_t>(an > 0 ? an : 0)},
             {b, static_cast<std::size_t>(bn > 0 ? bn : 0)},
             {text != nullptr ? text : "", static_cast<std::size_t>(tn > 0 ? tn : 0)}});
    return 0;
  } catch (...) {
    r.text = kx98::current_failure().message;
    const std::string path = path_of(r.text);
    if (!path.empty()) r.error_path = path;
    r.bytes.clear();
    return 1;
  }
}

EMSCRIPTEN_KEEPALIVE const char* kx_def_text() {
  return kx98::def_page::result().text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* kx_def_error_path() {
  return kx98::def_page::result().error_path.c_str();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* kx_def_bytes() {
  return kx98::def_page::result().bytes.data();
}
EMSCRIPTEN_KEEPALIVE int kx_def_bytes_size() {
  return static_cast<int>(kx98::def_page::result().bytes.size());
}

}  // extern "C"

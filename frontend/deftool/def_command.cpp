// kx98 def: show, check, compare, build and edit kx.def files.
#include "frontend/deftool/def_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/app/arg_walk.h"
#include "frontend/app/i18n.h"
#include "frontend/app/output_file.h"
#include "frontend/deftool/def_json.h"
#include "frontend/deftool/def_report.h"
#include "frontend/deftool/def_set.h"

namespace kx98 {

namespace {

using def::Image;
using Args = std::vector<std::string>;

// Far above any kx.def; a larger input is refused rather than read into memory.
constexpr std::size_t kMaxInput = 16 << 20;

// check's problem, diff's difference.
constexpr int kFoundStatus = 1;
constexpr int kFindingFailedStatus = 2;

Failure usage(const std::string& why) {
  return Failure{kUsageStatus, trf("{0} (see kx98 def --help)", why)};
}

Failure cannot_read(const std::string& name, int err) {
  return Failure{kRuntimeStatus, trf("cannot read {0}: {1}", name, error_text(err))};
}

// Every byte of an open file, up to a little past kMaxInput.
std::vector<uint8_t> read_all(int fd, const std::string& name) {
  std::vector<uint8_t> data;
  uint8_t buf[1 << 16];
  while (data.size() <= kMaxInput) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cannot_read(name, errno);
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  if (data.size() > kMaxInput)
    throw Failure{kRuntimeStatus, trf("{0} is larger than {1} MiB, far larger than a kx.def", name,
                                      kMaxInput >> 20)};
  return data;
}

// A file's bytes, "-" standing for standard input. A named pipe or a device is read as it
// comes: these are only read, never replaced.
std::vector<uint8_t> read_input(const std::string& path) {
  if (path == "-") return read_all(STDIN_FILENO, tr("standard input"));
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw cannot_read(path, errno);
  try {
    std::vector<uint8_t> data = read_all(fd, path);
    ::close(fd);
    return data;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// Why a file of this kind is not edited in place; nullptr for a regular file.
const char* not_editable(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  return S_ISLNK(mode)    ? tr("it is a symbolic link")
         : S_ISDIR(mode)  ? tr("it is a directory")
         : S_ISFIFO(mode) ? tr("it is a named pipe")
         : S_ISSOCK(mode) ? tr("it is a socket")
         : S_ISCHR(mode)  ? tr("it is a character device")
         : S_ISBLK(mode)  ? tr("it is a block device")
                          : tr("it is not a regular file");
}

// A file that is read and then replaced (set's FILE, build's --base that is also its -o),
// locked against every other edit of it from before the read until the new file is in place,
// so that two edits at once both land: each reads what the other wrote.
//
// Only a regular file that exists is edited. A named pipe, a device or a socket would be
// waited on, or read once and then be no file to replace; it is refused before anything
// opens it for reading in a way that could wait. The lock is the file's own (flock), so that
// nothing is left behind; the edit that held it renames a new file in, so a waiter that then
// gets the lock on the old one starts again with the new one.
class EditedFile {
 public:
  explicit EditedFile(const std::string& path) : path_(path) {
    for (;;) {
      struct stat named {};
      if (::lstat(path.c_str(), &named) != 0) throw cannot_read(path, errno);
      refuse_kind(named.st_mode);
      // Never a wait: not to open (O_NONBLOCK, in case a pipe was put at the name since the
      // look), nor for a terminal to become the process's (O_NOCTTY).
      do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
      } while (fd_ < 0 && errno == EINTR);
      if (fd_ < 0) {
        if (errno == ELOOP) refuse_kind(S_IFLNK);
        throw cannot_read(path, errno);
      }
      struct stat opened {};
      if (::fstat(fd_, &opened) != 0) throw cannot_read(path, errno);
      refuse_kind(opened.st_mode);
      while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR)
          throw Failure{kRuntimeStatus,
                        trf("cannot lock {0} against other edits: {1}", path, error_text(errno))};
      }
      // The edit that held the lock may have replaced the file meanwhile.
      struct stat now {};
      if (::lstat(path.c_str(), &now) != 0) throw cannot_read(path, errno);
      if (now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) return;
      ::close(std::exchange(fd_, -1));
    }
  }
  ~EditedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  EditedFile(const EditedFile&) = delete;
  EditedFile& operator=(const EditedFile&) = delete;

  std::vector<uint8_t> read() { return read_all(fd_, path_); }

 private:
  void refuse_kind(mode_t mode) {
    if (const char* why = not_editable(mode)) {
      if (fd_ >= 0) ::close(std::exchange(fd_, -1));
      throw Failure{kRuntimeStatus, trf("cannot edit {0}: {1}, not a regular file", path_, why)};
    }
  }

  std::string path_;
  int fd_ = -1;
};

// A file's bytes that must be a whole record.
Image as_record(const std::vector<uint8_t>& data, const std::string& path) {
  const std::string whole = std::to_string(definit::kDefFileSize);
  if (data.empty())
    throw Failure{kRuntimeStatus, trf("{0} is empty, not a record of {1} bytes", path, whole)};
  if (data.size() != definit::kDefFileSize)
    throw Failure{kRuntimeStatus, trf("{0} is {1} bytes, not {2} (kx98 def check tells more)", path,
                                      data.size(), whole)};
  Image image;
  std::copy(data.begin(), data.end(), image.begin());
  return image;
}

Image read_record(const std::string& path) {
  return as_record(read_input(path), path == "-" ? std::string(tr("standard input")) : path);
}

void write_out(std::FILE* out, const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
    throw Failure{kRuntimeStatus,
                  trf("cannot write standard output: {0}", error_text(errno != 0 ? errno : EIO))};
}

std::string lines(const std::vector<def::Finding>& findings, const std::string& prefix = "") {
  std::string text;
  for (const def::Finding& f : findings) text += prefix + f.line + "\n";
  return text;
}

// "-" is standard output.
void write_record(const std::string& path, const Image& image) {
  OutputFile file;
  file.open_or_stdout(path);
  file.write(image.data(), image.size());
  file.commit();
}

// One subcommand's command line: its operands and the options it was given.
struct Parsed {
  Args positional;
  std::vector<std::pair<std::string, std::string>> options;
  bool help = false;
};

// The command line of a subcommand with these flags and options that take a value, read by
// the rules of every kx98 command (frontend/app/arg_walk.h).
Parsed parse(const Args& args, const std::vector<std::string>& flags,
             const std::vector<std::string>& valued) {
  const auto among = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  Parsed p;
  ArgWalk w(args);
  try {
    while (!w.done()) {
      const std::optional<std::string> name = w.option();
      if (!name) {
        p.positional.push_back(w.positional());
      } else if (*name == "--help" || *name == "-h") {
        p.help = true;
        return p;
      } else if (among(flags, *name)) {
        w.no_value(*name);
        p.options.emplace_back(*name, "");
      } else if (among(valued, *name)) {
        p.options.emplace_back(*name, w.value(*name));
      } else if (*name != "--") {
        throw unknown_option(*name);
      }
    }
  } catch (const Failure& refused) {
    throw usage(refused.message);
  }
  return p;
}

bool has(const Parsed& p, const std::string& name) {
  for (const auto& [n, v] : p.options) {
    if (n == name) return true;
  }
  return false;
}

// The value of an option that takes a file name, empty when it was not given. ArgWalk has
// refused an option given twice, so the first one found is the only one.
std::string value(const Parsed& p, const std::string& name) {
  for (const auto& [n, v] : p.options) {
    if (n != name) continue;
    if (v.empty()) throw usage(trf("{0} needs a file name", name));
    return v;
  }
  return "";
}

// Exactly n operands; missing says what a command line with too few lacks.
void positional_count(const Parsed& p, std::size_t n, const char* missing) {
  if (p.positional.size() < n) throw usage(missing);
  if (p.positional.size() > n) throw usage(trf("unexpected argument '{0}'", p.positional[n]));
}

int show(const Parsed& p, std::FILE* out) {
  positional_count(p, 1, tr("missing the FILE to show"));
  const Image image = read_record(p.positional[0]);
  write_out(out, has(p, "--json") ? def::to_json(image) : def::show_text(image));
  return 0;
}

int check(const Parsed& p, std::FILE* out) {
  positional_count(p, 1, tr("missing the FILE to check"));
  const std::vector<uint8_t> data = read_input(p.positional[0]);
  const std::vector<def::Finding> problems = def::check(data);
  std::string text = lines(problems);
  if (has(p, "--defaults")) {
    if (data.size() == definit::kDefFileSize) {
      Image image;
      std::copy(data.begin(), data.end(), image.begin());
      text +=
          lines(def::differences(def::default_image(), image), tr("differs from the default: "));
    } else {
      text += tr("differs from the default: not compared, the file is not a whole record\n");
    }
  }
  write_out(out, text);
  return problems.empty() ? 0 : kFoundStatus;
}

int diff(const Parsed& p, std::FILE* out) {
  positional_count(p, 2, tr("missing the two files A and B"));
  if (p.positional[0] == "-" && p.positional[1] == "-")
    throw usage(tr("A and B cannot both be - (standard input)"));
  const Image a = read_record(p.positional[0]);
  const Image b = read_record(p.positional[1]);
  const std::vector<def::Finding> changed = def::differences(a, b);
  write_out(out, lines(changed));
  return changed.empty() ? 0 : kFoundStatus;
}

// Whether two names are one file that exists.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return a != "-" && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int build(const Parsed& p, std::FILE*) {
  positional_count(p, 1, tr("missing the JSON document"));
  const std::string target = value(p, "-o");
  if (target.empty()) throw usage(tr("missing -o FILE"));
  const std::string base = value(p, "--base");
  if (base == "-" && p.positional[0] == "-")
    throw usage(tr("JSON and --base cannot both be - (standard input)"));
  // The document first: the lock below is not held while a pipe is waited on.
  const std::vector<uint8_t> json = read_input(p.positional[0]);
  const std::string_view text(reinterpret_cast<const char*>(json.data()), json.size());
  // A base that is the target itself is an edit of it.
  std::optional<EditedFile> edited;
  if (!base.empty() && target != "-" && same_file(base, target)) edited.emplace(target);
  const Image start = base.empty() ? def::default_image()
                      : edited     ? as_record(edited->read(), base)
                                   : read_record(base);
  // Everything is read and checked before the target is touched.
  write_record(target, def::from_json(text, start));
  return 0;
}

int set(const Parsed& p, std::FILE*) {
  if (p.positional.size() < 3) throw usage(tr("missing FILE, PATH or VALUE"));
  const std::string& file = p.positional[0];
  const std::string& path = p.positional[1];
  const Args values(p.positional.begin() + 2, p.positional.end());
  // A path with two values: the extension and group of an entry, or both bytes of a pair.
  const std::vector<const def::Field*> targets = def::set_targets(path);
  if (targets.empty()) throw usage(trf("unknown field path '{0}'", path));
  if (values.size() != targets.size())
    throw usage(trnf("{0} takes {1} value, not {2}", "{0} takes {1} values, not {2}",
                     targets.size(), path, targets.size(), values.size()));
  if (file == "-")
    throw usage(tr("set changes a file in place: FILE cannot be - (standard input)"));
  // Locked from the read until the new file is in place.
  EditedFile edited(file);
  Image image = as_record(edited.read(), file);
  try {
    for (std::size_t i = 0; i < targets.size(); ++i) def::put_value(image, *targets[i], values[i]);
  } catch (Failure& refused) {
    // The value is on the command line here, not in a document.
    if (refused.status == kUsageStatus) refused = usage(refused.message);
    refused.status = kUsageStatus;
    throw;
  }
  write_record(file, image);
  return 0;
}

// Every PATH that set takes, one a line, in file order: each field's, and an entry's or a
// pair's that takes both values, before its first field. For completion and for scripts.
int paths(const Parsed& p, std::FILE* out) {
  positional_count(p, 0, "");
  std::string text;
  for (const def::Field& f : def::fields()) {
    for (const std::string_view first : {".extension", ".first"}) {
      if (f.path.ends_with(first)) text += f.path.substr(0, f.path.size() - first.size()) + "\n";
    }
    text += f.path + "\n";
  }
  write_out(out, text);
  return 0;
}

struct Subcommand {
  const char* name;
  std::vector<std::string> flags, valued;
  int (*run)(const Parsed&, std::FILE*);
  // check and diff exit with kFoundStatus for what they find, as diff(1) and cmp(1) do; a
  // failure of theirs (a file that cannot be read, an output that cannot be written) then
  // exits with 2, as a refused command line does, rather than read as a finding.
  bool finds;
};

const Subcommand kSubcommands[] = {
    {"show", {"--json"}, {}, show, false}, {"check", {"--defaults"}, {}, check, true},
    {"diff", {}, {}, diff, true},          {"build", {}, {"-o", "--base"}, build, false},
    {"set", {}, {}, set, false},           {"paths", {}, {}, paths, false},
};

int run_subcommand(const Subcommand& command, const Args& args, std::FILE* out) {
  const Parsed p = parse(args, command.flags, command.valued);
  if (p.help) {
    write_out(out, def_help());
    return 0;
  }
  if (!command.finds) return command.run(p, out);
  try {
    return command.run(p, out);
  } catch (Failure& failure) {
    failure.status = kFindingFailedStatus;
    throw;
  }
}

}  // namespace

std::string def_help() {
  return tr(
      "usage: kx98 def show FILE [--json]\n"
      "       kx98 def check FILE [--defaults]\n"
      "       kx98 def diff A B\n"
      "       kx98 def build JSON -o FILE [--base FILE]\n"
      "       kx98 def set FILE PATH VALUE [VALUE]\n"
      "       kx98 def paths\n"
      "Reads, checks, compares and edits kx.def, the filer's 4076-byte definition file.\n"
      "FILE or JSON '-' is standard input, -o - standard output. build and set replace\n"
      "their file whole or not at all; set's FILE must be a regular file, and edits of\n"
      "one file at once are made one after the other (each holds a lock on it).\n"
      "An operand that starts with '-' (a file so named, a VALUE such as -x-) goes\n"
      "after --; a negative number needs none.\n\n"
      "  show        the record in readable form; --json: every field as JSON\n"
      "  check       one line per structural problem (exit 1 when there is one);\n"
      "              --defaults: also every field that differs from the defaults\n"
      "  diff        the fields that differ (exit 1 when there is one)\n"
      "  build       the record of a JSON document like show --json's, complete or\n"
      "              partial, on top of the defaults or of --base FILE\n"
      "  set         one field; ext.E, pair.P and slot.S.pair take both of their values\n"
      "  paths       every PATH that set takes, one a line\n\n"
      "PATHS:\n"
      "  ext.E.extension, ext.E.group        ExtensionTable entry E (0-127)\n"
      "  pair.P.first, pair.P.second         PairTable entry P (0-7)\n"
      "  slot.S.a, slot.S.b, slot.S.c        SlotBytesA, B and C of slot S (0-11)\n"
      "  slot.S.pair.first, .second          SlotPairs of slot S (-128 to 127)\n"
      "  slot.S.area.I                       byte I (0-63) of slot S's area\n"
      "  slot.S.text.T                       text T (0-8) of slot S, in UTF-8\n"
      "  tail.I                              byte I (0-127) of TailBytes\n\n"
      "EXIT STATUS:\n"
      "  check, diff     0 nothing found, 1 a problem or a difference, 2 a refused\n"
      "                  command line or a file that cannot be read\n"
      "  show, build, set\n"
      "                  0 done, 1 a file that cannot be read or written, is not a\n"
      "                  whole record or holds a document build refuses, 2 a refused\n"
      "                  command line (a VALUE set refuses included)\n");
}

int def_command(const std::vector<std::string>& args, std::FILE* out) {
  if (args.empty()) throw usage(tr("missing what to do: show, check, diff, build, set or paths"));
  const std::string& sub = args[0];
  const Args rest(args.begin() + 1, args.end());
  if (sub == "--help" || sub == "-h" || sub == "help") {
    write_out(out, def_help());
    return 0;
  }
  for (const Subcommand& command : kSubcommands) {
    if (sub == command.name) return run_subcommand(command, rest, out);
  }
  throw usage(trf("unknown def command '{0}'", sub));
}

}  // namespace kx98

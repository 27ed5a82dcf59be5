#pragma once
// A directory of output files that appears complete or not at all (a frame dump): its files
// are made in a new temporary directory beside the target, and `commit` puts that directory in
// the target's place, so that a reader sees the old directory or the whole new one.
//
// The target may be missing, or an existing directory the caller lets go: an empty one, or
// (where asked) one that holds nothing but files, which is then replaced whole and keeps its
// permission bits. A directory with a directory in it is never replaced, so that no tree of
// the user's is emptied, nor is a read-only one. Every failure, and a fatal signal once
// `remove_outputs_on_fatal_signals` is in force, removes the temporary directory and leaves
// the target as it was.
#include <string>

#include "host/file_system.h"

namespace host {

class SafeDirectory {
 public:
  explicit SafeDirectory(FileSystem& fs = host_file_system()) : fs_(fs) {}
  SafeDirectory(const SafeDirectory&) = delete;
  SafeDirectory& operator=(const SafeDirectory&) = delete;
  ~SafeDirectory() { discard(); }

  // What an existing target may hold to be replaced.
  enum class Existing { empty, files };

  // Starts the temporary directory for path. False when it could not be started (see error();
  // a target that holds too much fails with ENOTEMPTY).
  bool open(const std::string& path, Existing existing);
  bool is_open() const { return !temp_.empty(); }
  const std::string& path() const { return path_; }

  // Where the file `name` of the directory is to be written until commit.
  std::string file_path(const std::string& name) const { return temp_ + "/" + name; }

  // Makes the names of the files written durable, everything but putting the directory in
  // place. False, the temporary removed, when that failed.
  bool prepare();
  // Puts the directory in place (preparing it first if that was not done). True when the
  // target now holds the files written; otherwise false, the temporary directory removed and
  // the target as it was.
  bool commit();
  // After a commit that put the directory in place: why the earlier directory could not be
  // removed, and where it is; empty when it was.
  const std::string& leftover() const { return leftover_; }
  // Removes the temporary directory and what is in it; the target stays as it was.
  void discard();

  // The first failure since open: "cannot write PATH: reason"; empty when there was none.
  const std::string& error() const { return error_; }
  int failed_errno() const { return failed_errno_; }

 private:
  bool check_target(Existing existing);
  bool make_temporary();
  bool put_in_place();
  void remove_earlier(std::string old);
  void fail(int err, const std::string& reason);
  // The files in dir, then dir; the first error, 0 when all went.
  int remove_tree(const std::string& dir);

  FileSystem& fs_;
  std::string path_, temp_;
  bool replace_ = false;
  bool prepared_ = false;
  mode_t mode_ = 0;  // the replaced directory's permission bits
  int failed_errno_ = 0;
  std::string error_, leftover_;
};

}  // namespace host

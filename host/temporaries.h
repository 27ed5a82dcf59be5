#pragma once
// The temporary files and directories that outputs are made in, which must not outlive the
// process that made them: their names, and their removal when a fatal signal ends it.
#include <signal.h>

#include <string>

namespace host {

// "<target>.tmp" and six random letters, beside the target; the target's own name is
// shortened where the whole would pass the longest name a directory takes.
std::string temporary_name(const std::string& target);

// The directory a path's temporary goes in: the part before its last slash.
std::string directory_of(const std::string& path);

enum class TemporaryKind { file, directory };

// Remembers a temporary for removal on a fatal signal or by discard_open_outputs. Create it
// and remember it under one FatalSignalsHeld, so that no signal falls between the two.
// A directory is removed with the files in it (it holds no directories).
void remember_temporary(const std::string& path, TemporaryKind kind);
// Remembers an earlier output moved aside from `target` while its replacement is put in place:
// a fatal signal renames it back rather than removing it, so that the target is never lost.
void remember_moved_aside(const std::string& path, const std::string& target);
void forget_temporary(const std::string& path);

// Holds the fatal signals off this thread for its lifetime, and off the whole process as far
// as the temporaries go: a fatal signal's clean-up on another thread waits until every such
// section has ended, and a section that starts once the clean-up has begun never ends (the
// process is about to die). So a step that creates, renames or forgets a temporary is seen by
// the clean-up whole or not at all, whichever thread the signal reaches.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Removes every temporary still remembered, for a quit that cannot wait for the threads that
// write them.
void discard_open_outputs();

// Makes SIGHUP, SIGINT, SIGTERM and SIGPIPE remove every temporary still remembered before the
// process dies of them. Signals already ignored stay ignored.
void remove_outputs_on_fatal_signals();

}  // namespace host

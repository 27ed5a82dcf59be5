#pragma once
// The outputs of one command (the recording, its frame dump, the trace) put in place together:
// every one is made complete first, and only then are they put in place, one after another in
// the order they were added. A failure while completing them leaves every target as it was; a
// failure while putting them in place names the outputs already replaced, so that nothing
// changes behind the user's back.
#include <functional>
#include <string>
#include <vector>

namespace kx98 {

class OutputFile;

class OutputCommits {
 public:
  // `prepare` completes the output (throws Failure, the target as it was). `commit` puts it in
  // place: it throws Failure when the target stays as it was, and returns what went wrong
  // after the target was replaced (an earlier frame dump that could not be removed), empty
  // when nothing did.
  void add(std::string name, std::function<void()> prepare, std::function<std::string()> commit);
  // An output file, by its path; it must outlive commit_all.
  void add(OutputFile& file);

  // Prepares them all, then commits them all. Throws Failure at the first that fails, its
  // message saying which outputs it had replaced before; or, once all are in place, with what
  // went wrong after.
  void commit_all();

 private:
  struct Output {
    std::string name;
    std::function<void()> prepare;
    std::function<std::string()> commit;
  };
  std::vector<Output> outputs_;
};

}  // namespace kx98

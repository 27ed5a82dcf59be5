/*
 * Runs a command's outputs through two passes, every prepare and then every commit, in the order
 * they were added. A prepare that throws ends the run before the first commit. A problem returned
 * by a commit does not stop the second pass; it is kept and thrown once the rest are in place.
 */
#include "frontend/app/output_commits.h"

#include <utility>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/output_file.h"

namespace kx98 {

namespace {

std::string listed(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

}  // namespace

void OutputCommits::add(std::string name, std::function<void()> prepare,
                        std::function<std::string()> commit) {
  outputs_.push_back({std::move(name), std::move(prepare), std::move(commit)});
}

void OutputCommits::add(OutputFile& file) {
  add(
      file.path(), [&file] { file.prepare(); },
      [&file] {
        file.commit();
        return std::string();
      });
}

void OutputCommits::commit_all() {
  for (const Output& out : outputs_) out.prepare();
  std::vector<std::string> replaced, problems;
  for (const Output& out : outputs_) {
    try {
      std::string problem = out.commit();
      replaced.push_back(out.name);
      if (!problem.empty()) problems.push_back(std::move(problem));
    } catch (Failure& failure) {
      // With t.jsonl and frames in place and the third output failing, this adds " (already
      // replaced: t.jsonl, frames)".
      if (!replaced.empty()) failure.message += trf(" (already replaced: {0})", listed(replaced));
      for (const std::string& problem : problems) failure.message += "; " + problem;
      // Caught by reference, so the same Failure goes on with its own status and the longer
      // message.
      throw;
    }
  }
  if (problems.empty()) return;
  std::string message = problems.front();
  for (size_t k = 1; k < problems.size(); ++k) message += "; " + problems[k];
  throw Failure{kRuntimeStatus, trf("{0} (replaced: {1})", message, listed(replaced))};
}

}  // namespace kx98

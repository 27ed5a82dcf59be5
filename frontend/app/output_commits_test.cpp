#include "frontend/app/output_commits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/app/failure.h"

namespace {

using kx98::Failure;
using kx98::OutputCommits;

// Three outputs as a command has them; each may fail at one step or leave a problem behind.
struct Plan {
  const char* fail_prepare = nullptr;  // the output whose completion fails
  const char* fail_commit = nullptr;   // the output that cannot be put in place
  const char* leftover = nullptr;      // the output whose earlier version stays behind
};

struct Outcome {
  std::vector<std::string> steps;
  std::string error;  // empty: no failure
};

Outcome run(const Plan& plan) {
  Outcome got;
  OutputCommits commits;
  for (const char* name : {"t.jsonl", "frames", "out.gif"}) {
    const std::string n = name;
    commits.add(
        n,
        [&got, n, plan] {
          got.steps.push_back("prepare " + n);
          if (plan.fail_prepare != nullptr && n == plan.fail_prepare)
            throw Failure{kx98::kRuntimeStatus, "cannot write " + n + ": No space left on device"};
        },
        [&got, n, plan] {
          got.steps.push_back("commit " + n);
          if (plan.fail_commit != nullptr && n == plan.fail_commit)
            throw Failure{kx98::kRuntimeStatus, "cannot write " + n + ": Input/output error"};
          if (plan.leftover != nullptr && n == plan.leftover)
            return "cannot remove the earlier " + n + ", now " + n + ".tmpAbCdEf: Busy";
          return std::string();
        });
  }
  try {
    commits.commit_all();
  } catch (const Failure& f) {
    EXPECT_EQ(f.status, kx98::kRuntimeStatus);
    got.error = f.message;
  }
  return got;
}

// Nothing is put in place before everything is complete; what was put in place before a
// failure is named, and so is an earlier output left behind.
TEST(OutputCommits, AllAreCompletedFirstAndAFailureNamesWhatWasAlreadyReplaced) {
  const std::vector<std::string> all = {"prepare t.jsonl", "prepare frames", "prepare out.gif",
                                        "commit t.jsonl",  "commit frames",  "commit out.gif"};
  struct Case {
    const char* name;
    Plan plan;
    std::vector<std::string> steps;
    std::string error;
  };
  const Case cases[] = {
      {"all well", {}, all, ""},
      {"the last one cannot be completed",
       {"out.gif", nullptr, nullptr},
       {"prepare t.jsonl", "prepare frames", "prepare out.gif"},
       "cannot write out.gif: No space left on device"},
      {"the first one cannot be put in place",
       {nullptr, "t.jsonl", nullptr},
       {all.begin(), all.begin() + 4},
       "cannot write t.jsonl: Input/output error"},
      {"the last one cannot be put in place",
       {nullptr, "out.gif", nullptr},
       all,
       "cannot write out.gif: Input/output error (already replaced: t.jsonl, frames)"},
      {"an earlier dump stays behind",
       {nullptr, nullptr, "frames"},
       all,
       "cannot remove the earlier frames, now frames.tmpAbCdEf: Busy "
       "(replaced: t.jsonl, frames, out.gif)"},
      {"an earlier dump stays behind, then a failure",
       {nullptr, "out.gif", "frames"},
       all,
       "cannot write out.gif: Input/output error (already replaced: t.jsonl, frames); "
       "cannot remove the earlier frames, now frames.tmpAbCdEf: Busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = run(c.plan);
    EXPECT_EQ(got.steps, c.steps);
    EXPECT_EQ(got.error, c.error);
  }
}

}  // namespace

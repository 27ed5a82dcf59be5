/*
 * Tests opening and binding against the real libm, the wording of both kinds of failure, and
 * LoadedOnce with one loader that works and one that throws. The loaders share the counter tries,
 * which a test must reset before it builds a LoadedOnce.
 */
#include "frontend/app/dynamic_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace kx98 {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The C library's maths, there on every system kx98 runs on.
constexpr char kLibm[] = "libm.so.6";
constexpr char kMissing[] = "libkx98-no-such-library.so.0";

// Hides the header's failure_of inside this namespace. This one expects a throw: without one it
// marks the test failed and returns an empty Failure, so the caller's checks still run.
Failure failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no Failure thrown";
  return {};
}

TEST(DynamicLibrary, OpensTheFirstSonameThatLoadsAndBindsItsFunctions) {
  for (const auto binding : {DynamicLibrary::Binding::lazy, DynamicLibrary::Binding::now}) {
    const DynamicLibrary m("libm", {kMissing, kLibm}, "install libm", binding);
    EXPECT_EQ(m.soname(), kLibm);
    double (*cosine)(double) = nullptr;
    m.bind(cosine, "cos");
    ASSERT_NE(cosine, nullptr);
    // The cosine of 0 is exactly 1, so a plain comparison serves to show that the bound pointer
    // can be called.
    EXPECT_EQ(cosine(0.0), 1.0);
  }
}

TEST(DynamicLibrary, SaysWhichLibraryOrFunctionIsMissingAndWhatToInstall) {
  const Failure none = failure_of([] {
    DynamicLibrary("Frob", {kMissing, "libkx98-no-such-library.so.1"}, "install the package frob",
                   DynamicLibrary::Binding::now);
  });
  EXPECT_EQ(none.status, kRuntimeStatus);
  // The loader's reason for the first soname, the one the headers belong to.
  EXPECT_THAT(none.message, StartsWith(std::string("cannot load Frob (") + kMissing + ": "));
  EXPECT_THAT(none.message, HasSubstr("); install the package frob"));
  // Both sonames fail here, and the second one's reason must stay out of the message.
  EXPECT_THAT(none.message, ::testing::Not(HasSubstr(".so.1")));

  const DynamicLibrary m("libm", {kLibm}, "install libm", DynamicLibrary::Binding::now);
  const Failure symbol = failure_of([&] { m.symbol("kx98_no_such_function"); });
  EXPECT_EQ(symbol.status, kRuntimeStatus);
  EXPECT_EQ(symbol.message, "cannot load libm: libm.so.6 has no kx98_no_such_function (too old)");
}

struct Table {
  int made;
};
int tries = 0;
Table made_table() {
  return Table{++tries};
}
Table failed_table() {
  ++tries;
  throw Failure{kRuntimeStatus, "cannot load Frob: no"};
}

TEST(LoadedOnce, LoadsOnceAndThrowsAFailureAgainWithoutTryingAgain) {
  tries = 0;
  const LoadedOnce<Table> loaded(made_table);
  EXPECT_EQ(loaded.get().made, 1);
  // Equal addresses show that get() hands out the stored table, not a copy.
  EXPECT_EQ(&loaded.get(), &loaded.get());
  EXPECT_EQ(tries, 1);

  tries = 0;
  const LoadedOnce<Table> failed(failed_table);
  for (int i = 0; i < 2; ++i) {
    // The load already failed in the constructor, which kept the Failure; it is get() that throws
    // it, on both rounds.
    const Failure f = failure_of([&] { failed.get(); });
    EXPECT_EQ(f.status, kRuntimeStatus);
    EXPECT_EQ(f.message, "cannot load Frob: no");
  }
  EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace kx98

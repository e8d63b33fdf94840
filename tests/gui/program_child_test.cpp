// The bound on a program child: a child that waits too long for its next
// step, or whose step fails, ends itself at once and says what it was at,
// and the test fails with that line instead of waiting for ctest's limit.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "program_child.h"

namespace quorvane::testing {
namespace {

TEST(ProgramChild, AWaitPastItsBoundOrAFailedStepEndsTheChildAndSaysWhy) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  OwnDisplay display;
  ChildOptions options;
  options.env.push_back("DISPLAY=" + display.name());
  options.wait_bound = std::chrono::seconds(3);
  struct Case {
    const char* what;
    Scenario scenario;
    std::string out;
  };
  const Case cases[] = {
      // The last step leaves the main window: the loop never ends.
      {"an endless loop",
       [](QuorvaneApp&, Steps&, FILE* out) -> std::vector<std::function<void()>> {
         return {[out] { std::fprintf(out, "first\n"); }, [out] { std::fprintf(out, "second\n"); }};
       },
       "first\nsecond\ngave up after 3 s waiting for the event loop to end after step 2 of 2\n"},
      // A condition that never comes true.
      {"a condition never met",
       [](QuorvaneApp&, Steps& steps, FILE*) -> std::vector<std::function<void()>> {
         return {[&steps] { steps.again("a question nobody asks"); }, [] {}};
       },
       "gave up after 3 s waiting for step 1 of 2: a question nobody asks\n"},
      // A step that fails.
      {"a failed step",
       [](QuorvaneApp& app, Steps&, FILE*) -> std::vector<std::function<void()>> {
         return {[] {}, [&app] { app.interp().call({"set", "::no_such_variable"}); }, [] {}};
       },
       "step 2 of 3 failed: can't read \"::no_such_variable\": no such variable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(r = run_child(c.scenario, options), "program child: ");
    if (in_program_child()) continue;
    EXPECT_EQ(r.status, ChildWatch::GAVE_UP);
    EXPECT_EQ(r.out, c.out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  }
}

}  // namespace
}  // namespace quorvane::testing

#pragma once

namespace ambrix::test {

// RUN_ALL_TESTS(), with one more rule: a test that skipped itself (GTEST_SKIP) did not run,
// and a run in which one did fails, naming it, unless the environment says
// AMBRIX_ALLOW_SKIPS=1 (for a developer's run by hand, on a machine that lacks a server).
int runAllTestsWithoutSkips();

} // namespace ambrix::test

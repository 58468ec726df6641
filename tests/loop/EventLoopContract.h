#pragma once

// The contract of platform::EventLoop, one suite over every backend. A backend's test program
// instantiates it with its fixture:
//
//   INSTANTIATE_TEST_SUITE_P(Fltk, EventLoopContract, ::testing::Values(LoopBackend{...}),
//                            backendName);
//
// and, where the loop is posted to from other threads, EventLoopThreadContract likewise.
#include "tests/loop/LoopFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace ambrix::test {

class EventLoopContract : public ::testing::TestWithParam<LoopBackend> {
protected:
    void SetUp() override { fixture = GetParam().make(); }
    void TearDown() override { fixture.reset(); }

    std::unique_ptr<LoopFixture> fixture;
};

// Posts from threads other than the loop's.
class EventLoopThreadContract : public EventLoopContract {};

inline void PrintTo(const LoopBackend& backend, std::ostream* out)
{
    *out << backend.name;
}

inline std::string backendName(const ::testing::TestParamInfo<LoopBackend>& info)
{
    return info.param.name;
}

} // namespace ambrix::test

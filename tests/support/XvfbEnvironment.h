#pragma once

#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace ambrix::test {

// A GoogleTest environment that gives the whole test program a private Xvfb and points
// DISPLAY at it:  ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server_ = std::make_unique<XvfbServer>();
        server_->exportDisplay();
    }
    void TearDown() override { server_.reset(); }

private:
    std::unique_ptr<XvfbServer> server_;
};

} // namespace ambrix::test

#pragma once

// The contract of platform::MediaService, one suite over every service. A service's test
// program instantiates it with its fixture:
//
//   INSTANTIATE_TEST_SUITE_P(Mpeg, MediaContract, ::testing::Values(MediaBackend{...}),
//                            mediaBackendName);
//
// and, where the fixture can hear the output, MediaSoundContract likewise.
#include "tests/media/MediaFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ambrix::test {

class MediaContract : public ::testing::TestWithParam<MediaBackend> {
protected:
    void SetUp() override { fixture = GetParam().make(); }
    void TearDown() override { fixture.reset(); }

    std::unique_ptr<MediaFixture> fixture;
};

// The cases about what is heard.
class MediaSoundContract : public MediaContract {
protected:
    void SetUp() override
    {
        MediaContract::SetUp();
        ASSERT_NE(fixture->hearing(), nullptr) << "a fixture that cannot hear its output";
    }
};

inline std::string mediaBackendName(const ::testing::TestParamInfo<MediaBackend>& info)
{
    return info.param.name;
}

} // namespace ambrix::test

/*
 * Checks that a new engine with no zones, once given a sample rate, writes silence over a block of
 * ones in both channels.
 */
#include "Vorn.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(EngineSmoke, ConstructsAndRendersSilenceWithNoZones)
{
    auto engine = std::make_unique<Vorn>();
    engine->setSampleRate(48000.0f);
    std::vector<float> l(256, 1.0f), r(256, 1.0f);
    engine->processBlock(l.data(), r.data(), 256, 120.0f);
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ(l[i], 0.0f);
        EXPECT_EQ(r[i], 0.0f);
    }
}

// Every filter type, effect type, LFO shape and arpeggiator mode at every
// sample rate from 22,050 to 192,000 Hz and at block sizes from 1 to 20,000
// (beyond the engine's 8,192): no NaN, Inf or denormal leaves the plug-in and
// the output stays bounded. Each case starts from "everything on" and changes
// one setting, with a short render so the sweep fits CI.
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
struct SweepCase
{
    const char* what;
    int index;      // engine index of the setting the case changes
    int item;
    int items;
};

std::vector<SweepCase> sweepCases()
{
    std::vector<SweepCase> cases;
    auto add = [&](const char* what, int index, int items) {
        for (int k = 0; k < items; ++k)
            cases.push_back({ what, index, k, items });
    };
    add("filter type", stress::kFilterType, 6);
    add("drive type", stress::kDistType, 9);
    add("EQ 1 type", stress::kEq1Type, 3);
    add("EQ 2 type", stress::kEq2Type, 3);
    add("phaser type", stress::kPhaserType, 7);
    add("delay type", stress::kDelayType, 8);
    add("reverb type", stress::kReverbType, 5);
    for (int lfo : stress::kLfoShapes)
        add("LFO shape", lfo, 4);
    add("arpeggiator mode", stress::kArpMode, 6);
    return cases;
}

// Long enough for the first notes to sound through the effects, and at least
// two blocks so that every block size meets a block boundary.
int renderLength(double rate, int block)
{
    return std::max(static_cast<int>(rate * 0.04), 2 * block);
}
} // namespace

class RenderSweep : public ::testing::TestWithParam<double>
{
};

TEST_P(RenderSweep, EverySettingAtEveryBlockSizeStaysFiniteAndBounded)
{
    stress::Instruments instruments;
    ASSERT_TRUE(instruments.ok);
    const double rate = GetParam();
    const auto cases = sweepCases();
    const int blockSizes[] = { 1, 31, 64, 512, 4096, 20000 };

    int rendered = 0;
    float loudest = 0.0f;
    for (int block : blockSizes)
    {
        auto p = stress::makeSounding(instruments.two(), rate, block);
        stress::everythingOn(*p);
        for (const auto& c : cases)
        {
            stress::setIndex(*p, c.index, stress::choice(c.item, c.items));
            // Chord mode needs held keys, the others a running sequence: the
            // chord covers both. The arpeggiator's own tempo is the host's 120.
            const float peak = stress::renderChecked(*p, renderLength(rate, block), block);
            ASSERT_GE(peak, 0.0f) << c.what << " " << c.item << " at " << rate << " Hz, blocks of " << block;
            loudest = std::max(loudest, peak);
            ++rendered;
        }
    }
    std::printf("sweep at %.0f Hz: %d cases (%zu settings x 6 block sizes), loudest sample %.3f\n", rate, rendered,
                cases.size(), loudest);
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderSweep, ::testing::Values(22050.0, 44100.0, 48000.0, 96000.0, 192000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::to_string(static_cast<int>(info.param));
                         });

#include "InitPatch.h"

namespace
{
// Non-zero values of the template; every other slot is 0. Rows cover the
// engine indices first..last. Three values lie above 1.0 on purpose: they
// route the amplitude envelope to "Volume" at full amount in modulation slot 1.
struct ValueRow
{
    int first;
    int last;
    float value;
};

constexpr ValueRow initPatchRows[] = {
    { 1, 1, 0.5f },                // Osc 1 Coarse
    { 2, 2, 0.5f },                // Osc 1 Fine
    { 6, 6, 0.5f },                // Osc 2 Coarse
    { 7, 7, 0.5f },                // Osc 2 Fine
    { 16, 16, 0.5f },              // Osc Common PW
    { 19, 19, 0.505f },            // Amp Decay
    { 20, 20, 1.0f },              // Amp Sustain
    { 23, 23, 0.495f },            // Filter Decay
    { 24, 24, 1.0f },              // Filter Sustain
    { 28, 28, 1.0f },              // Filter Cutoff
    { 31, 31, 0.5f },              // Filter Offset
    { 33, 33, 2.0f / 3.0f },       // LFO 1 Shape
    { 34, 34, 0.5f },              // LFO 1 Rate
    { 35, 35, 0.5f },              // LFO 1 Skew
    { 42, 42, 2.0f / 3.0f },       // LFO 2 Shape
    { 43, 43, 0.5f },              // LFO 2 Rate
    { 44, 44, 0.5f },              // LFO 2 Skew
    { 51, 51, 2.0f / 3.0f },       // LFO 3 Shape
    { 52, 52, 0.5f },              // LFO 3 Rate
    { 53, 53, 0.5f },              // LFO 3 Skew
    { 58, 58, 0.5f },              // Mod Decay
    { 71, 71, 0.65f },             // Arp Rate
    { 72, 72, 0.5f },              // Arp Length
    { 73, 73, 0.5f },              // Arp Swing
    { 74, 74, 0.365001f },         // Volume
    { 81, 81, 0.505f },            // FX Phaser Freq
    { 83, 83, 1.0f },              // FX Phaser Amt
    { 86, 86, 0.505f },            // FX Delay Colour
    { 88, 88, 0.5f },              // FX Delay Amt
    { 89, 89, 0.5f },              // FX Delay Rate-L
    { 90, 90, 0.515f },            // FX Delay Rate-R
    { 92, 92, 0.51f },             // FX Reverb Damp
    { 93, 93, 0.58f },             // FX Reverb Decay
    { 94, 94, 0.505f },            // FX Reverb Amt
    { 98, 98, 1.0f },              // FX Dist Colour
    { 99, 99, 0.5f },              // FX Dist Drive
    { 100, 100, 1.0f },            // FX Dist Amt
    { 102, 102, 0.5f },            // FX EQ-1 Freq
    { 103, 103, 0.5f },            // FX EQ-1 Q
    { 104, 104, 0.5f },            // FX EQ-1 Gain
    { 105, 105, 0.5f },            // Reserved
    { 107, 107, 0.5f },            // FX EQ-2 Freq
    { 108, 108, 0.5f },            // FX EQ-2 Q
    { 109, 109, 0.5f },            // FX EQ-2 Gain
    { 110, 110, 0.5f },            // Reserved
    { 114, 114, 1.0f },            // Arp Sync
    { 128, 128, 1.000001f },       // ModSrc1: "Amp Env"
    { 160, 160, 1.000001f },       // ModAmt1: 1.00
    { 161, 191, 0.5f },            // the other modulation amounts: 0.00
    { 192, 192, 3.000001f },       // ModDst1: "Volume"
    { 256, 256, 0.007815f },       // Arp1
    { 258, 258, 0.007815f },       // Arp3
    { 260, 260, 0.007815f },       // Arp5
    { 262, 262, 0.01f },           // Arp7
    { 288, 288, 0.5f },            // ArpFinger1
    { 320, 320, 0.230003f },       // Arp Steps: 8
    { 321, 321, 0.140001f },       // Poly: 12 voices
};

constexpr char initPatchName[] = "Init Patch";

constexpr Patch makeInitPatch()
{
    Patch patch {};
    for (int i = 0; initPatchName[i] != 0; ++i)
        patch.name[i] = initPatchName[i];
    for (const ValueRow& row : initPatchRows)
        for (int index = row.first; index <= row.last; ++index)
            patch.values[index] = row.value;
    return patch;
}
} // namespace

constexpr Patch initPatchTemplate = makeInitPatch();

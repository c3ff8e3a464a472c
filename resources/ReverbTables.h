#pragma once

// Constant data of the reverb: the output weights of its late networks and
// the early-reflection pattern shared by "Hall" and "Cathedral".

#include <cstdint>

// Base weight rows of the late networks' two output sums; the 64 comb
// weights, the 32 "Room" weights and the gains of the first 16 early taps
// are built from them.
constexpr int kReverbWeightRowSize = 31;

constexpr float reverbWeightsLeft[kReverbWeightRowSize] =
{
    0.95f,
    -0.985f,
    -0.986f,
    0.987f,
    -0.987f,
    0.988f,
    -0.96f,
    0.98f,
    -0.985f,
    0.89f,
    -0.99f,
    0.91f,
    0.96f,
    -0.96f,
    -0.95f,
    0.95f,
    -0.98f,
    0.98f,
    0.978f,
    0.987f,
    -0.976f,
    -0.95f,
    0.95f,
    -1.0f,
    1.0f,
    1.0f,
    1.0f,
    0.99f,
    -0.99f,
    1.0f,
    -1.0f,
};

constexpr float reverbWeightsRight[kReverbWeightRowSize] =
{
    0.95f,
    0.9667f,
    0.977f,
    -0.98f,
    0.976f,
    -0.98f,
    0.979f,
    -0.95f,
    -0.88f,
    1.0f,
    1.0f,
    1.0f,
    -1.0f,
    -1.0f,
    -1.0f,
    1.0f,
    -0.975f,
    0.9767f,
    -0.977f,
    0.98f,
    -0.976f,
    -0.98f,
    -0.799f,
    0.95f,
    -0.98f,
    1.0f,
    1.0f,
    1.0f,
    1.0f,
    1.0f,
    1.0f,
};

// Output weights of the 16-line network with the Hadamard mixer.
constexpr int kFdnLineCount = 16;

constexpr float fdnWeightLeft[kFdnLineCount] =
{
    0.65f,
    -0.75f,
    -0.76f,
    0.7f,
    -0.77f,
    0.8f,
    -0.76f,
    0.8f,
    -0.85f,
    0.79f,
    -0.9f,
    0.81f,
    0.76f,
    -0.96f,
    -0.75f,
    0.75f,
};

constexpr float fdnWeightRight[kFdnLineCount] =
{
    -0.45f,
    0.767f,
    -0.77f,
    -0.8f,
    -0.76f,
    0.8f,
    -0.79f,
    -0.8f,
    1.0f,
    1.0f,
    1.0f,
    1.0f,
    -1.0f,
    1.0f,
    1.0f,
    -0.96f,
};

// One early reflection: delay in samples at 48 kHz and its gain.
struct ReverbTap
{
    int32_t delay;
    float gain;
};

constexpr int kHallTapCountLeft = 23;
constexpr int kHallTapCountRight = 19;

// "Cathedral" uses these as they are, "Hall" at 0.6 times the delay and half
// the gain.
constexpr ReverbTap hallTapsLeft[kHallTapCountLeft] =
{
    { 1394, 0.790008f },
    { 1545, -0.282511f },
    { 2760, 0.39788f },
    { 2835, -0.225021f },
    { 6619, 0.178506f },
    { 7815, 0.183041f },
    { 8044, 0.269866f },
    { 8153, -0.1136f },
    { 8939, 0.163575f },
    { 8975, 0.072582f },
    { 9048, 0.148236f },
    { 9164, 0.210556f },
    { 9480, 0.160262f },
    { 9576, -0.074949f },
    { 9612, 0.141124f },
    { 12180, 0.112653f },
    { 12387, 0.095003f },
    { 12539, 0.106233f },
    { 13753, 0.122935f },
    { 14042, 0.110842f },
    { 14059, -0.072162f },
    { 14139, 0.162574f },
    { 16213, 0.141174f },
};

constexpr ReverbTap hallTapsRight[kHallTapCountRight] =
{
    { 354, 0.79916f },
    { 1394, -0.240909f },
    { 1545, 0.894957f },
    { 2760, -0.120724f },
    { 2835, 0.710723f },
    { 6387, 0.148243f },
    { 6659, 0.208488f },
    { 7816, -0.073174f },
    { 8044, -0.103855f },
    { 8153, 0.367281f },
    { 8909, 0.102083f },
    { 9053, 0.106125f },
    { 9576, 0.239366f },
    { 11510, 0.08257f },
    { 12175, 0.080283f },
    { 12491, 0.076169f },
    { 12654, 0.070502f },
    { 14058, 0.207366f },
    { 17194, 0.079204f },
};

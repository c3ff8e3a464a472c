/*
 * Checks setParameter, which turns a normalised value at an engine index into derived settings,
 * stores the raw value in paramValues, and raises requests that processBlock carries out. A table
 * of conversions checks single values. Other tests check Init Patch, slot counting, host choice
 * lists, indices that are only stored (compared byte by byte over the whole engine), and ignored
 * indices. They also cover the descriptor and modulation lookup tables, the audio-thread requests,
 * and values that are NaN, infinite or out of range. expectSettingsInRange is the shared check
 * that every derived setting is finite and within the range its readers use.
 */
#include "InitPatch.h"
#include "ModTables.h"
#include "ParamDescriptors.h"
#include "Vorn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kPi = 3.141592653589793;

// The values of "Init Patch" for engine indices 0..336, including the three
// above 1.0 that set modulation slot 1 and the effect order 0..5.
std::vector<float> initPatchValues()
{
    // One value per engine index. Most are 0, and the groups below set the others.
    std::vector<float> values(kEngineIndexCount, 0.0f);
    auto set = [&values](std::initializer_list<int> indices, float value)
    {
        for (int i : indices)
            values[static_cast<size_t>(i)] = value;
    };
    set({ 1, 2, 6, 7, 16, 31, 34, 35, 43, 44, 52, 53, 58, 72, 73, 88, 89, 99, 102, 103, 104, 105, 107, 108,
          109, 110, 288 },
        0.5f);
    // Indices 161..191 at 0.5 give zero modulation amounts, since amounts map as 2v − 1.
    for (int i = 161; i <= 191; ++i)
        values[static_cast<size_t>(i)] = 0.5f;
    set({ 20, 24, 28, 83, 98, 100, 114 }, 1.0f);
    set({ 19, 81, 86, 94 }, 0.505f);
    set({ 23 }, 0.495f);
    set({ 33, 42, 51 }, 2.0f / 3.0f);
    set({ 71 }, 0.65f);
    set({ 74 }, 0.365001f);
    set({ 90 }, 0.515f);
    set({ 92 }, 0.51f);
    set({ 93 }, 0.58f);
    set({ 128, 160 }, 1.000001f);
    set({ 192 }, 3.000001f);
    set({ 256, 258, 260 }, 0.007815f);
    set({ 262 }, 0.01f);
    set({ 320 }, 0.230003f);
    set({ 321 }, 0.140001f);
    // Effect order slots 323..328 take the positions 0..5.
    for (int i = 0; i < 6; ++i)
        values[static_cast<size_t>(323 + i)] = static_cast<float>(i);
    return values;
}

std::unique_ptr<Vorn> makeEngine(float rate = 48000.0f)
{
    auto engine = std::make_unique<Vorn>();
    // Unlike a bare engine, setSampleRate derives the rate-dependent settings, such as smoothing
    // and glide factors, at 48 kHz.
    engine->setSampleRate(rate);
    return engine;
}

void applyValues(Vorn& engine, const std::vector<float>& values)
{
    // Applies in index order, the same way a whole patch is loaded.
    for (size_t i = 0; i < values.size(); ++i)
        engine.setParameter(static_cast<int>(i), values[i]);
}

bool contains(const int32_t* ids, int count, int id)
{
    return std::find(ids, ids + count, id) != ids + count;
}

// Every setting that setParameter derives stays inside the range its readers
// index or count with, and finite.
void expectSettingsInRange(const Vorn& e, const std::string& context)
{
    // The slack covers float rounding at the ends of exponential curves.
    SCOPED_TRACE(context);
    auto inRange = [](double x, double lo, double hi) { return std::isfinite(x) && x >= lo && x <= hi; };
    const double slack = 1e-4;

    EXPECT_TRUE(e.polyphony >= 8 && e.polyphony <= 40) << e.polyphony;
    EXPECT_TRUE(e.arpSteps >= 1 && e.arpSteps <= 32) << int(e.arpSteps);
    EXPECT_TRUE(e.arpLength >= -31 && e.arpLength <= 31) << e.arpLength;
    EXPECT_TRUE(e.arpMode >= 0 && e.arpMode <= 5) << e.arpMode;
    EXPECT_LE(e.filterType, 5);
    EXPECT_TRUE(e.distType >= 0 && e.distType <= 8) << e.distType;
    // modSlotCount is the highest slot index written, so it must stay below kModSlots.
    EXPECT_TRUE(e.modSlotCount >= 0 && e.modSlotCount < kModSlots) << e.modSlotCount;
    for (int b = 0; b < 2; ++b)
    {
        EXPECT_LE(e.eqType[b], 2);
        EXPECT_TRUE(inRange(e.eqFreq[b], 10.0 - slack, 10000.0 * (1 + slack))) << e.eqFreq[b];
        EXPECT_TRUE(inRange(e.eqQ[b], 0.1 - slack, 10.0 + slack)) << e.eqQ[b];
        EXPECT_TRUE(inRange(e.eqGain[b], 0.1 - slack, 10.0 + slack)) << e.eqGain[b];
    }
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_LE(e.lfoShape[n], 3);
        EXPECT_LE(e.lfoSync[n], 1);
        EXPECT_LE(e.lfoReset[n], 1);
        EXPECT_TRUE(inRange(e.lfoRateValue[n], 0.0, 1.0));
        EXPECT_TRUE(inRange(e.lfoPulseWidth[n], 0.0, 1.0));
        EXPECT_TRUE(inRange(e.lfoRampPower[n], 0.25 - slack, 4.0 + slack));
        EXPECT_TRUE(inRange(e.lfoSinePower[n], 0.5 - slack, 2.0 + slack));
        EXPECT_TRUE(inRange(e.lfoSmoothing[n], 0.0, 1.0));
        EXPECT_TRUE(inRange(e.lfoFadeIn[n], 0.0, 10.0 + slack));
    }
    for (int s = 0; s < kModSlots; ++s)
    {
        // Each slot's source and destination must be one of the listed ids, whatever value
        // arrived.
        EXPECT_TRUE(contains(modSourceIds, kModSourceCount, e.modSource[s])) << s;
        EXPECT_TRUE(contains(modDestinationIds, kModDestinationCount, e.modDestination[s])) << s;
        EXPECT_TRUE(inRange(e.modAmount[s], -1.0, 1.0)) << s;
    }
    for (int j = 0; j < 32; ++j)
    {
        EXPECT_TRUE(inRange(e.arpStepKeys[j], 0.0, 1.0));
        EXPECT_TRUE(inRange(e.arpStepVelocities[j], 0.0, 1.0));
    }
    for (float x : { e.ampAttack, e.ampDecay, e.ampSustain, e.ampRelease, e.filterAttack, e.filterDecay,
                     e.filterSustain, e.filterRelease, e.modAttack, e.modDecay, e.modSustain, e.modRelease,
                     e.keyTrack, e.cutoffTarget, e.resonance, e.filterEnvAmount, e.glide, e.glideFactor,
                     e.arpRange, e.arpSwing, e.arpRateValue, e.distColour, e.distDrive, e.distAmount })
        EXPECT_TRUE(inRange(x, 0.0, 1.0)) << x;
    EXPECT_TRUE(inRange(e.svfDamping, 1.0 / 32 - slack, 1.0 + slack));
    EXPECT_TRUE(inRange(e.outputGainTarget, 0.0, 4.0));
    EXPECT_TRUE(inRange(e.arpFreeRate, 0.1 - slack, 100.0 + slack));
    EXPECT_TRUE(inRange(e.modWheelTarget, 0.0, 1.0));
}

// Conversions from a normalised value to the setting it drives.
struct Conversion
{
    int index;
    float value;
    double expected;
    double tolerance;
    // Picks the setting that this conversion row reads back.
    double (*read)(const Vorn&);
};

double outputGainTarget(const Vorn& e) { return e.outputGainTarget; }
double polyphony(const Vorn& e) { return e.polyphony; }
double arpSteps(const Vorn& e) { return e.arpSteps; }
double filterType(const Vorn& e) { return e.filterType; }
double arpMode(const Vorn& e) { return e.arpMode; }
double lfo1Shape(const Vorn& e) { return e.lfoShape[0]; }
double lfo3Shape(const Vorn& e) { return e.lfoShape[2]; }
double arpLength(const Vorn& e) { return e.arpLength; }
double ampSustain(const Vorn& e) { return e.ampSustain; }
double filterSustain(const Vorn& e) { return e.filterSustain; }
double modSustain(const Vorn& e) { return e.modSustain; }
double ampDecay(const Vorn& e) { return e.ampDecay; }
double svfDamping(const Vorn& e) { return e.svfDamping; }
double eq1Freq(const Vorn& e) { return e.eqFreq[0]; }
double eq2Freq(const Vorn& e) { return e.eqFreq[1]; }
double eq1Q(const Vorn& e) { return e.eqQ[0]; }
double eq2Gain(const Vorn& e) { return e.eqGain[1]; }
double eq1Type(const Vorn& e) { return e.eqType[0]; }
double eq2Type(const Vorn& e) { return e.eqType[1]; }
double distType(const Vorn& e) { return e.distType; }
double arpFreeRate(const Vorn& e) { return e.arpFreeRate; }
double lfo2FadeIn(const Vorn& e) { return e.lfoFadeIn[1]; }
double lfo1RampPower(const Vorn& e) { return e.lfoRampPower[0]; }
double lfo1SinePower(const Vorn& e) { return e.lfoSinePower[0]; }
double lfo1PulseWidth(const Vorn& e) { return e.lfoPulseWidth[0]; }
double lfo1Smoothing(const Vorn& e) { return e.lfoSmoothing[0]; }
double lfo2RateValue(const Vorn& e) { return e.lfoRateValue[1]; }
double glideFactor(const Vorn& e) { return e.glideFactor; }
double glideOn(const Vorn& e) { return e.glideOn; }
double outputHighPassOn(const Vorn& e) { return e.outputHighPassOn; }
double lfo1Sync(const Vorn& e) { return e.lfoSync[0]; }
double lfo1Reset(const Vorn& e) { return e.lfoReset[0]; }
double lfo3Reset(const Vorn& e) { return e.lfoReset[2]; }
double arpSync(const Vorn& e) { return e.arpSync; }
double arpOn(const Vorn& e) { return e.arpOn; }
double reverbOn(const Vorn& e) { return e.fxOn[2]; }
double eq2On(const Vorn& e) { return e.fxOn[5]; }
double mono(const Vorn& e) { return e.mono; }
double modAmount0(const Vorn& e) { return e.modAmount[0]; }
double modAmount23(const Vorn& e) { return e.modAmount[23]; }
double modSource0(const Vorn& e) { return e.modSource[0]; }
double modSource23(const Vorn& e) { return e.modSource[23]; }
double modDestination0(const Vorn& e) { return e.modDestination[0]; }
double modWheelTarget(const Vorn& e) { return e.modWheelTarget; }
double cutoffTarget(const Vorn& e) { return e.cutoffTarget; }
double keyTrack(const Vorn& e) { return e.keyTrack; }
double arpStepKey4(const Vorn& e) { return e.arpStepKeys[4]; }
double arpStepVelocity31(const Vorn& e) { return e.arpStepVelocities[31]; }

// Each row sets one index on a fresh 48 kHz engine and compares the derived setting.
const Conversion kConversions[] = {
    // "Volume" 4v²
    { 74, 0.5f, 1.0, 1e-7, outputGainTarget },
    { 74, 1.0f, 4.0, 1e-7, outputGainTarget },
    { 74, 0.365001f, 0.532903, 1e-5, outputGainTarget },
    // "Poly" 8 + int(32v), "Arp Steps" int(31v + 0.001) + 1
    { 321, 0.0f, 8, 0, polyphony },
    { 321, 1.0f, 40, 0, polyphony },
    { 321, 0.140001f, 12, 0, polyphony },
    { 320, 0.0f, 1, 0, arpSteps },
    { 320, 1.0f, 32, 0, arpSteps },
    { 320, 0.230003f, 8, 0, arpSteps },
    { 320, 7.0f / 31.0f, 8, 0, arpSteps },
    // integer settings truncate toward zero
    { 126, 1.0f, 5, 0, filterType },
    { 126, 0.8f, 4, 0, filterType },
    { 125, 1.0f, 5, 0, arpMode },
    { 125, 0.5f, 2, 0, arpMode },
    { 33, 2.0f / 3.0f, 2, 0, lfo1Shape },
    { 51, 1.0f, 3, 0, lfo3Shape },
    { 51, 0.99f, 2, 0, lfo3Shape },
    { 72, 0.5f, 0, 0, arpLength },
    { 72, 0.0f, -31, 0, arpLength },
    { 72, 1.0f, 31, 0, arpLength },
    { 97, 1.0f, 8, 0, distType },
    { 97, 0.99f, 7, 0, distType },
    { 101, 0.5f, 1, 0, eq1Type },
    { 106, 1.0f, 2, 0, eq2Type },
    { 106, 0.49f, 0, 0, eq2Type },
    // squares and plain copies
    { 20, 0.5f, 0.25, 1e-7, ampSustain },
    { 24, 0.3f, 0.09, 1e-7, filterSustain },
    { 59, 1.0f, 1.0, 0, modSustain },
    { 19, 0.505f, 0.505, 1e-7, ampDecay },
    { 28, 0.25f, 0.25, 0, cutoffTarget },
    { 26, 0.75f, 0.75, 0, keyTrack },
    { 113, 0.25f, 0.25, 0, modWheelTarget },
    { 260, 0.007815f, 0.007815, 1e-9, arpStepKey4 },
    { 319, 0.5f, 0.5, 0, arpStepVelocity31 },
    // exponential curves
    { 29, 0.0f, 1.0, 1e-7, svfDamping },
    { 29, 1.0f, 1.0 / 32.0, 1e-7, svfDamping },
    { 102, 0.0f, 10.0, 1e-4, eq1Freq },
    { 107, 1.0f, 10000.0, 1e-2, eq2Freq },
    { 103, 0.5f, 1.0, 1e-6, eq1Q },
    { 109, 0.0f, 0.1, 1e-6, eq2Gain },
    { 109, 0.5f, 1.0, 1e-6, eq2Gain },
    { 109, 1.0f, 10.0, 1e-5, eq2Gain },
    { 71, 0.0f, 0.1, 1e-9, arpFreeRate },
    { 71, 1.0f, 100.0, 1e-9, arpFreeRate },
    { 45, 1.0f, 10.0, 1e-4, lfo2FadeIn },
    { 45, 0.0f, 0.0, 0, lfo2FadeIn },
    { 45, 0.01f, 0.0, 0, lfo2FadeIn },  // 0.0007 s falls below 1 ms
    { 35, 0.5f, 1.0, 1e-6, lfo1RampPower },
    { 35, 0.5f, 1.0, 1e-6, lfo1SinePower },
    { 35, 0.3f, 0.3, 1e-7, lfo1PulseWidth },
    { 35, 0.5f, 1.0 - std::exp(-2.0 * kPi * std::sqrt(100000.0) / 48000.0), 1e-6, lfo1Smoothing },
    { 43, 0.6f, 0.6, 1e-7, lfo2RateValue },
    { 78, 0.0f, std::pow(0.1, 1000.0 / 48000.0), 1e-6, glideFactor },
    { 78, 1.0f, std::pow(0.1, 1.0 / 48000.0), 1e-6, glideFactor },
    // switches compare strictly against their thresholds
    { 78, 0.0000001f, 0, 0, glideOn },
    { 78, 0.0000002f, 1, 0, glideOn },
    { 32, 0.00001f, 0, 0, outputHighPassOn },
    { 32, 0.0000101f, 1, 0, outputHighPassOn },
    { 37, 0.00001f, 0, 0, lfo1Sync },
    { 37, 0.0000101f, 1, 0, lfo1Sync },
    { 38, 0.4f, 0, 0, lfo1Reset },
    { 38, 0.41f, 1, 0, lfo1Reset },
    { 56, 0.41f, 1, 0, lfo3Reset },
    { 114, 0.001f, 0, 0, arpSync },
    { 114, 0.0011f, 1, 0, arpSync },
    { 115, 0.0011f, 1, 0, arpOn },
    { 118, 0.0011f, 1, 0, reverbOn },
    { 121, 0.001f, 0, 0, eq2On },
    { 127, 0.0001f, 0, 0, mono },
    { 127, 0.00011f, 1, 0, mono },
    // modulation slots
    { 160, 0.5f, 0.0, 0, modAmount0 },
    { 160, 0.0f, -1.0, 1e-12, modAmount0 },
    { 160, 1.0f, 1.0, 1e-12, modAmount0 },
    { 183, 0.75f, 0.5, 1e-12, modAmount23 },
    { 128, 1.0f, 22, 0, modSource0 },      // row 23 "Amp Env"
    { 128, 0.999f, 23, 0, modSource0 },    // row 22 "Filter Env"
    { 151, 6.0f / 23.0f, 7, 0, modSource23 },  // row 6 "Const"
    { 192, 1.0f, 3, 0, modDestination0 },  // row 31 "Volume"
    { 192, 0.99f, 88, 0, modDestination0 },  // row 30 "Level (dB)"
};

// gtest prints failing rows with this instead of raw bytes.
void PrintTo(const Conversion& c, std::ostream* os)
{
    *os << "index " << c.index << " value " << c.value << " expected " << c.expected;
}

class ParametersConversionTest : public ::testing::TestWithParam<Conversion>
{
};

TEST_P(ParametersConversionTest, FormsTheSetting)
{
    const Conversion& c = GetParam();
    auto engine = makeEngine();
    engine->setParameter(c.index, c.value);
    EXPECT_NEAR(c.read(*engine), c.expected, c.tolerance) << "index " << c.index << " value " << c.value;
    // The raw value is stored exactly as given.
    EXPECT_EQ(engine->paramValues[c.index], c.value);
}

INSTANTIATE_TEST_SUITE_P(Table, ParametersConversionTest, ::testing::ValuesIn(kConversions));

TEST(ParametersTest, InitPatchRoutesAmpEnvelopeToVolume)
{
    auto engine = makeEngine();
    // Applied as program selection applies it: bank record values 0..336.
    const Patch& record = engine->bank[0];
    applyValues(*engine, std::vector<float>(record.values, record.values + kEngineIndexCount));

    EXPECT_EQ(engine->modSource[0], 22);       // "Amp Env"
    EXPECT_EQ(engine->modDestination[0], 3);   // "Volume"
    EXPECT_DOUBLE_EQ(engine->modAmount[0], 1.0);
    // Every amount index 160..183 is written, even at zero, so the count reaches slot 23.
    EXPECT_EQ(engine->modSlotCount, 23);
    for (int s = 1; s < kModSlots; ++s)
    {
        EXPECT_EQ(engine->modAmount[s], 0.0) << s;
        EXPECT_EQ(engine->modSource[s], 0) << s;
    }

    // The values above 1.0 stay stored as they were given.
    EXPECT_EQ(engine->paramValues[128], 1.000001f);
    EXPECT_EQ(engine->paramValues[192], 3.000001f);
    EXPECT_EQ(engine->paramValues[328], 5.0f);

    // Volume 0.365001 gives 4v² ≈ 0.533.
    EXPECT_NEAR(engine->outputGainTarget, 0.533, 1e-3);
    EXPECT_EQ(engine->polyphony, 12);
    EXPECT_EQ(engine->arpSteps, 8);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(engine->lfoShape[n], 2);
    EXPECT_EQ(engine->cutoffTarget, 1.0f);
    EXPECT_EQ(engine->ampSustain, 1.0f);
    EXPECT_EQ(engine->filterSustain, 1.0f);
    EXPECT_EQ(engine->arpSync, 1);
    EXPECT_EQ(engine->arpOn, 0);
    EXPECT_EQ(engine->arpLength, 0);
    expectSettingsInRange(*engine, "Init Patch");
}

// The test's own copy of the values, used below, is the template's.
TEST(ParametersTest, InitPatchValuesMatchTheTemplate)
{
    const std::vector<float> values = initPatchValues();
    for (int i = 0; i < kEngineIndexCount; ++i)
    {
        const bool effectOrder = i >= 323 && i <= 328;  // set when the bank is built
        EXPECT_EQ(initPatchTemplate.values[i], effectOrder ? 0.0f : values[static_cast<size_t>(i)]) << i;
    }
}

TEST(ParametersTest, SlotCountRisesWithEveryAmountAndNeverFalls)
{
    auto engine = makeEngine();
    engine->setParameter(170, 0.5f);
    EXPECT_EQ(engine->modSlotCount, 10);
    engine->setParameter(163, 0.9f);
    EXPECT_EQ(engine->modSlotCount, 10);
    engine->setParameter(183, kNaN);
    EXPECT_EQ(engine->modSlotCount, 23);
    EXPECT_EQ(engine->modAmount[23], -1.0);
    // The unused blocks after each slot range change nothing.
    engine->setParameter(184, 1.0f);
    engine->setParameter(152, 1.0f);
    engine->setParameter(216, 1.0f);
    EXPECT_EQ(engine->modSlotCount, 23);
}

// Every item of a host choice list, sent as k / (items - 1), selects item k.
TEST(ParametersTest, HostChoiceValuesSelectTheirItems)
{
    struct Choice
    {
        int index;
        int items;
        double (*read)(const Vorn&);
        double (*expected)(int k);
    };
    const Choice choices[] = {
        { 33, 4, lfo1Shape, [](int k) { return double(k); } },
        { 125, 6, arpMode, [](int k) { return double(k); } },
        { 126, 6, filterType, [](int k) { return double(k); } },
        { 97, 9, distType, [](int k) { return double(k); } },
        { 101, 3, eq1Type, [](int k) { return double(k); } },
        { 321, 33, polyphony, [](int k) { return double(8 + k); } },
        { 128, kModSourceCount, modSource0, [](int k) { return double(modSourceIds[k]); } },
        { 192, kModDestinationCount, modDestination0, [](int k) { return double(modDestinationIds[k]); } },
    };
    auto engine = makeEngine();
    for (const Choice& c : choices)
        for (int k = 0; k < c.items; ++k)
        {
            engine->setParameter(c.index, static_cast<float>(k) / static_cast<float>(c.items - 1));
            EXPECT_EQ(c.read(*engine), c.expected(k)) << "index " << c.index << " item " << k;
        }
}

// The indices that are only stored: setting one changes no byte of the
// engine except its own value slot.
TEST(ParametersTest, OnlyStoredIndicesChangeNothingElse)
{
    // Index ranges that setParameter only stores, down to 511.
    std::vector<int> stored;
    auto addRange = [&stored](int lo, int hi)
    {
        for (int i = lo; i <= hi; ++i)
            stored.push_back(i);
    };
    addRange(0, 17);
    addRange(27, 27);
    addRange(31, 31);
    addRange(39, 41);
    addRange(48, 50);
    addRange(61, 69);
    addRange(75, 77);
    addRange(105, 105);
    addRange(110, 112);
    addRange(122, 124);
    addRange(152, 159);
    addRange(184, 191);
    addRange(216, 255);
    addRange(322, 511);

    auto engine = makeEngine();
    applyValues(*engine, initPatchValues());
    // Snapshots the whole engine. After each set, the value slot is put back from the snapshot, so
    // any other changed byte fails the memcmp, parameterRequests included.
    const auto* bytes = reinterpret_cast<const unsigned char*>(static_cast<const void*>(engine.get()));
    // Byte offset of paramValues inside the engine, used to restore just that slot.
    const auto valuesStart = reinterpret_cast<const unsigned char*>(engine->paramValues) - bytes;
    for (int index : stored)
    {
        std::vector<unsigned char> before(bytes, bytes + sizeof(Vorn));
        engine->setParameter(index, 0.77f);
        EXPECT_EQ(engine->paramValues[index], 0.77f);
        engine->paramValues[index] = reinterpret_cast<const float*>(before.data() + valuesStart)[index];
        EXPECT_EQ(std::memcmp(before.data(), bytes, sizeof(Vorn)), 0) << "index " << index;
    }
}

TEST(ParametersTest, IndicesOutsideTheValueSlotsAreIgnored)
{
    auto engine = makeEngine();
    const auto* bytes = reinterpret_cast<const unsigned char*>(static_cast<const void*>(engine.get()));
    std::vector<unsigned char> before(bytes, bytes + sizeof(Vorn));
    // Only 0..511 are value slots; all of these must leave every byte unchanged.
    for (int index : { -1, 512, 100000, INT_MIN, INT_MAX })
        engine->setParameter(index, 1.0f);
    EXPECT_EQ(std::memcmp(before.data(), bytes, sizeof(Vorn)), 0);
}

TEST(ParametersTest, DescriptorTableRows)
{
    // 386 descriptors, indices 0..385. paramDescriptorSteps returns 0 outside that range.
    EXPECT_EQ(sizeof(paramDescriptors) / sizeof(paramDescriptors[0]), 386u);
    struct Row
    {
        int index;
        const char* name;
        int steps;
    };
    const Row rows[] = {
        { 0, "Osc 1 Shape", 0 },          { 18, "Amp Attack", 0 },       { 31, "Filter Offset", 0 },
        { 33, "LFO 1 Shape", 3 },         { 39, "Reserved", 0 },         { 42, "LFO 2 Shape", 3 },
        { 51, "LFO 3 Shape", 3 },         { 62, "Voice 1", 0 },          { 69, "Voice 8", 0 },
        { 74, "Volume", 0 },              { 113, "mWheel", 0 },          { 125, "Arp Mode", 5 },
        { 126, "Filter Type", 4 },        { 127, "Mono Mode", 0 },       { 128, "ModSrc1", 0 },
        { 143, "ModSrc16", 0 },           { 144, "ModSrc1", 0 },         { 191, "ModAmt16", 0 },
        { 208, "ModDst1", 0 },            { 255, "ModVoc16", 0 },        { 256, "Arp1", 0 },
        { 287, "Arp32", 0 },              { 288, "ArpFinger1", 0 },      { 319, "ArpFinger32", 0 },
        { 320, "Arp Steps", 0 },          { 321, "Poly", 0 },            { 322, "PatchCategory", 0 },
        { 323, "Effect order - slot 1", 0 }, { 328, "Effect order - slot 6", 0 },
        { 336, "GraphEnv B Loop", 0 },    { 337, "GraphEnv A Length", 0 }, { 343, "Preset", 0 },
        { 382, "Kelm Abo Url", 0 },       { 385, "Advert Url", 0 },
    };
    for (const Row& r : rows)
    {
        EXPECT_STREQ(paramDescriptors[r.index].name, r.name) << r.index;
        EXPECT_EQ(paramDescriptors[r.index].steps, r.steps) << r.index;
        EXPECT_EQ(paramDescriptorSteps(r.index), r.steps) << r.index;
    }
    for (int i = 0; i < kParamDescriptorCount; ++i)
    {
        const ParamDescriptor& d = paramDescriptors[i];
        // Each name must end with a NUL inside its array and not be empty; the reserved bytes must
        // be zero.
        EXPECT_NE(std::memchr(d.name, 0, sizeof(d.name)), nullptr) << i;
        EXPECT_GT(std::strlen(d.name), 0u) << i;
        for (char c : d.reserved)
            EXPECT_EQ(c, 0) << i;
    }
    for (int index : { -1, 386, 400, 511 })
        EXPECT_EQ(paramDescriptorSteps(index), 0) << index;
}

TEST(ParametersTest, ModulationTablesAndLookups)
{
    // 36 bytes per entry: 24 source rows and 32 destination rows.
    EXPECT_EQ(sizeof(modSourceChoices), 24u * 36u);
    EXPECT_EQ(sizeof(modDestinationChoices), 32u * 36u);
    EXPECT_STREQ(modSourceChoices[0].name, "---");
    EXPECT_STREQ(modSourceChoices[6].name, "Const");
    EXPECT_EQ(modSourceChoices[6].id, 7);
    EXPECT_STREQ(modSourceChoices[23].name, "Amp Env");
    EXPECT_EQ(modSourceChoices[23].id, 22);
    EXPECT_STREQ(modDestinationChoices[4].name, "Mod Relase");
    EXPECT_EQ(modDestinationChoices[4].id, 60);
    EXPECT_STREQ(modDestinationChoices[8].name, "Filter KeyTrk");
    EXPECT_EQ(modDestinationChoices[8].id, 92);
    EXPECT_STREQ(modDestinationChoices[31].name, "Volume");
    for (int r = 0; r < kModSourceCount; ++r)
    {
        EXPECT_EQ(modSourceIds[r], modSourceChoices[r].id);
        // Row-for-id is the inverse of the id table, and unknown ids give -1.
        EXPECT_EQ(modSourceRowForId(modSourceIds[r]), r);
    }
    for (int r = 0; r < kModDestinationCount; ++r)
    {
        EXPECT_EQ(modDestinationIds[r], modDestinationChoices[r].id);
        EXPECT_EQ(modDestinationRowForId(modDestinationIds[r]), r);
    }
    EXPECT_EQ(modSourceRowForId(10), -1);
    EXPECT_EQ(modSourceRowForId(-1), -1);
    EXPECT_EQ(modDestinationRowForId(7), -1);
    EXPECT_EQ(modDestinationRowForId(1000), -1);

    struct Lookup
    {
        float value;
        int sourceId;
        int destinationId;
    };
    // Values clamp to 0..1 before a row is picked: above 1 and +∞ give the last row, negatives, -∞
    // and NaN give row 0. 0.5 gives source row 11 and destination row 15.
    const Lookup lookups[] = {
        { 0.0f, 0, 0 },       { 1.0f, 22, 3 },     { 0.999f, 23, 88 },  { 3.000001f, 22, 3 },
        { 1e30f, 22, 3 },     { kInf, 22, 3 },     { -1.0f, 0, 0 },     { -kInf, 0, 0 },
        { kNaN, 0, 0 },       { 0.5f, 12, 18 },
    };
    for (const Lookup& l : lookups)
    {
        EXPECT_EQ(modSourceIdForValue(l.value), l.sourceId) << l.value;
        EXPECT_EQ(modDestinationIdForValue(l.value), l.destinationId) << l.value;
    }
}

// Voices belong to the audio thread: a change of mono mode or filter type
// only raises a request, carried out by applyParameterRequests.
TEST(ParametersTest, VoiceWorkIsLeftToTheAudioThread)
{
    auto engine = makeEngine();
    Voice* voices = engine->voices;
    for (int i = 0; i < kVoiceSlots; ++i)
    {
        voices[i].active = 1;
        voices[i].svfState[1][0] = 0.5f;
        voices[i].lfoSmooth[2] = 0.25f;
    }

    // Filter type 0.8 gives 4. The voices' filter state is left alone until applyParameterRequests
    // runs. That run clears the filter and LFO smoothing state of playable slots only, keeps tail
    // slots as they are, and leaves every voice active.
    engine->setParameter(126, 0.8f);
    EXPECT_EQ(engine->filterType, 4);
    EXPECT_EQ(voices[0].svfState[1][0], 0.5f);
    EXPECT_EQ(engine->parameterRequests.load(), Vorn::kRequestClearFilterState);
    engine->applyParameterRequests();
    EXPECT_EQ(engine->parameterRequests.load(), 0u);
    for (int i = 0; i < kPlayableVoices; ++i)
    {
        EXPECT_EQ(voices[i].svfState[1][0], 0.0f) << i;
        EXPECT_EQ(voices[i].lfoSmooth[2], 0.0f) << i;
        EXPECT_EQ(voices[i].active, 1) << i;
    }
    for (int i = kPlayableVoices; i < kVoiceSlots; ++i)
        EXPECT_EQ(voices[i].svfState[1][0], 0.5f) << "tail slot " << i;

    // Mono on asks for a reset; mono off asks to release everything. The test clears
    // parameterRequests by hand so each check sees a single flag.
    engine->setParameter(127, 1.0f);
    EXPECT_EQ(engine->mono, 1);
    EXPECT_EQ(engine->parameterRequests.load(), Vorn::kRequestReset);
    EXPECT_EQ(voices[0].active, 1);
    engine->parameterRequests = 0;

    engine->setParameter(127, 0.0f);
    EXPECT_EQ(engine->mono, 0);
    EXPECT_EQ(engine->parameterRequests.load(), Vorn::kRequestReleaseAll);
    engine->parameterRequests = 0;

    // With the arpeggiator on, switching mono off releases nothing.
    engine->setParameter(115, 1.0f);
    engine->setParameter(127, 0.0f);
    EXPECT_EQ(engine->parameterRequests.load(), 0u);
    EXPECT_EQ(voices[0].active, 1);
}

// The next block carries out what the change asked for: switching mono off
// releases the held voices, switching it on silences them.
TEST(ParametersTest, NextBlockCarriesOutMonoRequests)
{
    auto engine = makeEngine();
    std::vector<float> left(64), right(64);
    engine->voices[3].active = 1;

    engine->setParameter(127, 0.0f);
    EXPECT_EQ(engine->voices[3].released, 0);
    engine->processBlock(left.data(), right.data(), 64, 120.0f);
    EXPECT_EQ(engine->parameterRequests.load(), 0u);
    EXPECT_EQ(engine->voices[3].released, 1);

    engine->setParameter(127, 1.0f);
    EXPECT_EQ(engine->voices[3].active, 1);
    engine->processBlock(left.data(), right.data(), 64, 120.0f);
    EXPECT_EQ(engine->parameterRequests.load(), 0u);
    EXPECT_EQ(engine->voices[3].active, 0);
}

// A looped sine zone over the whole keyboard, owned by the test.
struct SineZone
{
    std::vector<float> frames;
    Region region;

    // Ten whole sine cycles over 4410 frames, looped over the whole buffer. The default key and
    // velocity bounds are assumed to cover every note.
    SineZone()
    {
        const int length = 4410;
        frames.resize(length);
        for (int i = 0; i < length; ++i)
            frames[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * kPi * 10.0 * i / length));
        region.samples = frames.data();
        region.frameCount = length;
        region.loopStart = 0.0;
        region.loopEnd = length;
        region.looped = 1;
    }

    // The engine only points at region, so the SineZone must outlive its use; detach clears the
    // pointer before the engine goes away.
    void attach(Vorn& engine)
    {
        engine.regions = &region;
        engine.regionCount = 1;
    }

    static void detach(Vorn& engine)
    {
        engine.regions = nullptr;
        engine.regionCount = 0;
    }
};

void queueNote(Vorn& engine, uint8_t status, uint8_t note)
{
    NoteEvent& e = engine.events[engine.eventCount++];
    e = NoteEvent {};
    e.status = status;
    e.note = note;
    // Note-ons get velocity 100; anything else gets velocity 0.
    e.velocity = status == 0x90 ? 100 : 0;
}

bool renderIsFinite(Vorn& engine, int blocks, int blockSize)
{
    std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
    bool finite = true;
    for (int b = 0; b < blocks; ++b)
    {
        // A note-on every fourth block, and a note-off two blocks later for the same key (48 + (b
        // − 2) % 24).
        if (b % 4 == 0)
            queueNote(engine, 0x90, static_cast<uint8_t>(48 + b % 24));
        if (b % 4 == 2)
            queueNote(engine, 0x80, static_cast<uint8_t>(48 + (b - 2) % 24));
        engine.processBlock(left.data(), right.data(), blockSize, 120.0f);
        for (int i = 0; i < blockSize; ++i)
            finite = finite && std::isfinite(left[static_cast<size_t>(i)]) && std::isfinite(right[static_cast<size_t>(i)]);
    }
    return finite;
}

// Values from damaged chunks or files: whatever arrives at any index, the
// settings stay in range and the engine keeps rendering finite output.
TEST(ParametersTest, HostileValuesAtEveryIndexKeepTheEngineSound)
{
    const float hostile[] = { kNaN, kInf, -kInf, -1.0f, 2.0f, 1e30f, -1e30f };
    const std::vector<float> init = initPatchValues();
    SineZone zone;

    for (float bad : hostile)
    {
        auto engine = makeEngine();
        applyValues(*engine, init);
        zone.attach(*engine);

        for (int index = 0; index < kEngineIndexCount; ++index)
        {
            engine->setParameter(index, bad);
            // NaN never compares equal, so it is checked with isnan instead.
            if (std::isnan(bad))
                EXPECT_TRUE(std::isnan(engine->paramValues[index]));
            else
                EXPECT_EQ(engine->paramValues[index], bad);
            if (!renderIsFinite(*engine, 1, 64))
            {
                ADD_FAILURE() << "non-finite output after index " << index << " value " << bad;
                break;
            }
            engine->setParameter(index, init[static_cast<size_t>(index)]);
        }
        expectSettingsInRange(*engine, "after restoring, value " + std::to_string(bad));

        // And all at once.
        for (int index = 0; index < kEngineIndexCount; ++index)
            engine->setParameter(index, bad);
        expectSettingsInRange(*engine, "all indices at " + std::to_string(bad));
        EXPECT_TRUE(renderIsFinite(*engine, 16, 256)) << bad;
        SineZone::detach(*engine);
    }
}

// Values above 1.0 give the settings of 1.0.
TEST(ParametersTest, ValuesAboveOneActAsOne)
{
    // Every index at 3.000001 must give exactly the settings of 1.0, so values above 1 act as 1
    // for each conversion checked here.
    auto clamped = makeEngine();
    auto exact = makeEngine();
    for (int index = 0; index < kEngineIndexCount; ++index)
    {
        clamped->setParameter(index, 3.000001f);
        exact->setParameter(index, 1.0f);
    }
    EXPECT_EQ(clamped->polyphony, 40);
    EXPECT_EQ(clamped->outputGainTarget, exact->outputGainTarget);
    EXPECT_EQ(clamped->arpLength, exact->arpLength);
    EXPECT_EQ(clamped->arpSteps, exact->arpSteps);
    EXPECT_EQ(clamped->filterType, exact->filterType);
    EXPECT_EQ(clamped->distType, exact->distType);
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_EQ(clamped->lfoShape[n], exact->lfoShape[n]);
        EXPECT_EQ(clamped->lfoFadeIn[n], exact->lfoFadeIn[n]);
        EXPECT_EQ(clamped->lfoSmoothing[n], exact->lfoSmoothing[n]);
    }
    for (int b2 = 0; b2 < 2; ++b2)
    {
        EXPECT_EQ(clamped->eqGain[b2], exact->eqGain[b2]);
        EXPECT_EQ(clamped->eqFreq[b2], exact->eqFreq[b2]);
    }
    for (int s = 0; s < kModSlots; ++s)
    {
        EXPECT_EQ(clamped->modSource[s], exact->modSource[s]);
        EXPECT_EQ(clamped->modDestination[s], exact->modDestination[s]);
        EXPECT_EQ(clamped->modAmount[s], exact->modAmount[s]);
    }
}
} // namespace

// The 180 host parameters against the expected list that the host tests also
// read: order, IDs, names, kinds, defaults, value texts and choice items.
#include "KorvaniAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// One row of the expected list. position indexes the processor's getParameters() and stays -1
// until a row is parsed. text0, text05 and text1 are the value texts at normalised 0, 0.5 and 1.
struct ExpectedParameter
{
    int position = -1;
    juce::String id, name, text0, text05, text1;
    float defaultValue = 0.0f;
};

// Resolves against this source file's folder as compiled (__FILE__), so the lists are read from
// the sibling folder host, next to tests/processor, where the host tests read them too.
juce::File expectationFile(const char* name)
{
    return juce::File(__FILE__).getParentDirectory().getSiblingFile("host").getChildFile(name);
}

// The leading space in the search keeps a key from matching the tail of a longer key. A missing
// key yields an empty string. For ` name="Filter Cutoff" default=0.72`, the key name skips six
// characters (space, key, '='), sees a quote and returns Filter Cutoff, spaces included. An
// unquoted value runs to the next space, or to the end of the line if there is none.
juce::String field(const juce::String& line, const juce::String& key)
{
    const auto start = line.indexOf(" " + key + "=");
    if (start < 0)
        return {};
    auto rest = line.substring(start + key.length() + 2);
    if (rest.startsWith("\""))
        return rest.substring(1).upToFirstOccurrenceOf("\"", false, false);
    return rest.upToFirstOccurrenceOf(" ", false, false);
}

// Lines not starting with "param " are skipped. The position is the integer right after that word,
// and an absent default parses as 0. If the file cannot be read, the list is short, and the size
// check in the first test reports that.
std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> list;
    juce::StringArray lines;
    expectationFile("expected_parameters.txt").readLines(lines);
    for (const auto& line : lines)
    {
        if (!line.startsWith("param "))
            continue;
        ExpectedParameter e;
        e.position = line.fromFirstOccurrenceOf("param ", false, false).getIntValue();
        e.id = field(line, "idtext");
        e.name = field(line, "name");
        e.defaultValue = field(line, "default").getFloatValue();
        e.text0 = field(line, "text0");
        e.text05 = field(line, "text05");
        e.text1 = field(line, "text1");
        list.push_back(e);
    }
    return list;
}

// Maps a position to its item list: the text between the first and last quote, split on '|'. If a
// position appears twice, its later line wins.
std::map<int, juce::StringArray> expectedItems()
{
    std::map<int, juce::StringArray> items;
    juce::StringArray lines;
    expectationFile("expected_items.txt").readLines(lines);
    for (const auto& line : lines)
    {
        if (!line.startsWith("items "))
            continue;
        const int position = line.fromFirstOccurrenceOf("items ", false, false).getIntValue();
        const auto text = line.fromFirstOccurrenceOf("\"", false, false).upToLastOccurrenceOf("\"", false, false);
        items[position] = juce::StringArray::fromTokens(text, "|", "");
    }
    return items;
}

// Parameter IDs are engine indices written as text, as the first test checks against
// engineIndexByParameter.
juce::RangedAudioParameter* byId(KorvaniAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getParameter(id);
}
} // namespace

TEST(ProcessorParameters, MatchTheExpectedListInOrder)
{
    KorvaniAudioProcessor p;
    const auto expected = expectedParameters();
    const auto items = expectedItems();
    ASSERT_EQ(expected.size(), 180u) << "expected list not found next to the host tests";
    ASSERT_EQ(p.getParameters().size(), 180);

    for (const auto& e : expected)
    {
        SCOPED_TRACE(("position " + juce::String(e.position) + " " + e.name).toStdString());
        // getParameters() holds the base class, and a failed cast stops this position before any
        // dereference.
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(p.getParameters()[e.position]);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->getParameterID(), e.id);
        EXPECT_EQ(param->getVersionHint(), 0);
        EXPECT_EQ(param->getName(100), e.name);
        // A host position maps to the engine index named by its ID, so position and ID can differ.
        EXPECT_EQ(p.engineIndexByParameter[e.position], e.id.getIntValue());
        EXPECT_NEAR(param->getDefaultValue(), e.defaultValue, 1.0e-6f);
        EXPECT_EQ(param->getText(0.0f, 100), e.text0);
        EXPECT_EQ(param->getText(0.5f, 100), e.text05);
        EXPECT_EQ(param->getText(1.0f, 100), e.text1);

        const auto it = items.find(e.position);
        // Without items, the name prefix alone decides between an integer and a float parameter.
        const bool integer = e.name.startsWith("Amt ") || e.name.startsWith("Key ") || e.name.startsWith("Vel ");
        if (it == items.end())
        {
            if (integer)
                EXPECT_NE(dynamic_cast<juce::AudioParameterInt*>(param), nullptr);
            else
                EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(param), nullptr);
        }
        else if (it->second == juce::StringArray("Off", "On"))
        {
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(param), nullptr);
        }
        else
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->choices, it->second);
        }
    }
    // Slots past the 180 positions must map to engine index 0.
    for (int i = 180; i < 1024; ++i)
        ASSERT_EQ(p.engineIndexByParameter[i], 0);
}

TEST(ProcessorParameters, IntegerRangesAndValueTexts)
{
    KorvaniAudioProcessor p;
    struct Case
    {
        const char* id;
        int low, high;
    };
    // The default is 0 in every case. For -100..100 that is 201 steps and a normalised default of
    // 0.5; for 0..128 the default is 0.
    for (const Case c : { Case { "160", -100, 100 }, Case { "171", -100, 100 }, Case { "256", 0, 128 },
                          Case { "319", 0, 129 } })
    {
        auto* param = dynamic_cast<juce::AudioParameterInt*>(byId(p, c.id));
        ASSERT_NE(param, nullptr) << c.id;
        EXPECT_EQ(param->getRange().getStart(), c.low);
        EXPECT_EQ(param->getRange().getEnd(), c.high);
        // The step count and default are read through the base class interface, not through
        // AudioParameterInt directly.
        const juce::AudioProcessorParameter& base = *param;
        EXPECT_EQ(base.getNumSteps(), c.high - c.low + 1);
        EXPECT_EQ(base.getDefaultValue(), float(0 - c.low) / float(c.high - c.low));
    }
}

TEST(ProcessorParameters, FloatTextsRoundAndAppendTheirUnit)
{
    KorvaniAudioProcessor p;
    struct Case
    {
        const char* id;
        float normalised;
        const char* text;
    };
    const Case cases[] = {
        { "34", 0.5f, "50Hz" },       // LFO1 Rate
        { "36", 0.25f, "2.5s" },      // LFO1 Fade-In
        { "104", 0.0f, "-20.0dB" },   // EQ1 Gain
        { "320", 1.0f, "32.0" },      // Arp Steps
        { "86", 0.47f, "-3" },        // Delay Color at -3.84: half up, then toward zero
        { "28", 0.72f, "72%" },       // Filter Cutoff
        { "103", 0.0f, "10" },        // EQ1 Q has no unit
        { "98", 1.0f, "20000Hz" },    // Dist Color
        { "95", 0.806f, "81ms" },     // Reverb Pre-delay at 80.6
    };
    for (const auto& c : cases)
        EXPECT_EQ(byId(p, c.id)->getText(c.normalised, 100), c.text) << c.id;

    // Text entry uses JUCE's own parsing: the number in front of the unit.
    auto* rate = byId(p, "34");
    // Parsing yields 25, which maps to 0.25 on the same scale where 0.5 showed 50Hz.
    EXPECT_NEAR(rate->getValueForText("25Hz"), 0.25f, 1.0e-6f);
}

TEST(ProcessorParameters, OutOfRangeDefaultsActAsTheNearerEnd)
{
    KorvaniAudioProcessor p;
    for (const char* id : { "102", "86", "93" })   // EQ1 Freq, Delay Color, Reverb Decay
        EXPECT_EQ(byId(p, id)->getDefaultValue(), 1.0f) << id;
    for (const char* id : { "98", "103", "80", "320" })   // Dist Color, EQ1 Q, Phaser Rate, Arp Steps
        EXPECT_EQ(byId(p, id)->getDefaultValue(), 0.0f) << id;
}

// Host values land in paramValues at the engine index, unchanged.
TEST(ProcessorParameters, ChangesReachTheEngineByEngineIndex)
{
    KorvaniAudioProcessor p;
    // A continuous value and a switch arrive as the host sends them.
    byId(p, "34")->setValueNotifyingHost(0.123456f);
    EXPECT_EQ(p.engine->paramValues[34], 0.123456f);
    byId(p, "37")->setValueNotifyingHost(0.75f);
    EXPECT_EQ(p.engine->paramValues[37], 0.75f);

    // A choice between two steps plays the item the parameter shows (7 of
    // 0..23, which JUCE rounds to), not the one below that the engine's own
    // mapping of 0.3 would give.
    auto* src3 = p.getParameters()[86];
    ASSERT_EQ(src3->getName(100), "Src 3");
    src3->setValueNotifyingHost(0.3f);
    EXPECT_EQ(p.engine->paramValues[130], 7.0f / 23.0f);
    EXPECT_EQ(src3->getValue(), 7.0f / 23.0f);

    // The normalised value of a choice item k of n is k / (n - 1).
    auto* dst12 = dynamic_cast<juce::AudioParameterChoice*>(byId(p, "203"));
    ASSERT_NE(dst12, nullptr);
    *dst12 = 31;
    EXPECT_EQ(p.engine->paramValues[203], 1.0f);
    auto* key1 = dynamic_cast<juce::AudioParameterInt*>(byId(p, "256"));
    *key1 = 64;
    EXPECT_EQ(p.engine->paramValues[256], 0.5f);
}

TEST(ProcessorParameters, ListenerCallsOutsideTheLayoutAreIgnored)
{
    KorvaniAudioProcessor p;
    const float before = p.engine->paramValues[33];
    // -1, one past the last position, and a far-off index must all leave engine values untouched.
    p.parameterValueChanged(-1, 0.5f);
    p.parameterValueChanged(180, 0.5f);
    p.parameterValueChanged(100000, 0.5f);
    EXPECT_EQ(p.engine->paramValues[33], before);
}

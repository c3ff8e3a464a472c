// The host parameters and the application of a program's values to them.
#include "KorvaniAudioProcessor.h"

#include "resources/ModTables.h"
#include "resources/HostParameterTable.h"

#include <algorithm>
#include <cmath>

namespace
{
// Float ranges narrower than this show one decimal place.
constexpr float kOneDecimalSpan = 50.0f;

juce::ParameterID idForIndex(int index)
{
    return { juce::String(index), 0 };
}

// The value text of every float-range parameter: the displayed value with one
// decimal place, or rounded half up to a whole number, then the unit.
juce::String parameterValueToText(float value, bool oneDecimal, const juce::String& unit)
{
    if (oneDecimal)
        return juce::String(value, 1) + unit;
    return juce::String(static_cast<int>(value + 0.5f)) + unit;
}

juce::StringArray choiceItems(const char* items)
{
    return juce::StringArray::fromTokens(juce::String(items), "|", "");
}

juce::StringArray modChoiceItems(const ModChoice* rows, int count)
{
    juce::StringArray items;
    for (int i = 0; i < count; ++i)
        items.add(rows[i].name);
    return items;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout KorvaniAudioProcessor::createParameterLayout()
{
    std::fill(std::begin(engineIndexByParameter), std::end(engineIndexByParameter), 0);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    list.reserve(kHostParameterCount);
    auto add = [&](int engineIndex, std::unique_ptr<juce::RangedAudioParameter> parameter)
    {
        engineIndexByParameter[list.size()] = engineIndex;
        list.push_back(std::move(parameter));
    };

    for (const auto& row : namedHostParameters)
    {
        const auto id = idForIndex(row.index);
        if (row.max >= 10.0f)
        {
            const bool oneDecimal = row.max - row.min < kOneDecimalSpan;
            const juce::String unit(row.unit);
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withCategory(juce::AudioProcessorParameter::genericParameter)
                                  .withStringFromValueFunction([oneDecimal, unit](float value, int)
                                                               { return parameterValueToText(value, oneDecimal, unit); });
            // Some stored defaults lie outside their displayed range; they act
            // as the nearer end, which is also their normalised value.
            const float defaultValue = std::clamp(row.defaultValue, row.min, row.max);
            add(row.index, std::make_unique<juce::AudioParameterFloat>(
                                id, row.name, juce::NormalisableRange<float>(row.min, row.max), defaultValue,
                                attributes));
        }
        else if (row.max == 1.0f)
        {
            add(row.index, std::make_unique<juce::AudioParameterBool>(id, row.name, row.defaultValue != 0.0f));
        }
        else
        {
            const char* items = parameterChoiceItems(row.index);
            const auto choices = choiceItems(items != nullptr ? items : "");
            const int defaultItem = std::clamp(static_cast<int>(row.defaultValue), 0,
                                               std::max(0, choices.size() - 1));
            add(row.index, std::make_unique<juce::AudioParameterChoice>(id, row.name, choices, defaultItem));
        }
    }

    const auto sources = modChoiceItems(modSourceChoices, kModSourceCount);
    const auto destinations = modChoiceItems(modDestinationChoices, kModDestinationCount);
    for (int k = 1; k <= kModSlotParameterCount; ++k)
    {
        const auto n = juce::String(k);
        add(kModSourceIndexBase + k, std::make_unique<juce::AudioParameterChoice>(
                                         idForIndex(kModSourceIndexBase + k), "Src " + n, sources, 0));
        add(kModDestinationIndexBase + k, std::make_unique<juce::AudioParameterChoice>(
                                              idForIndex(kModDestinationIndexBase + k), "Dst " + n, destinations, 0));
        add(kModAmountIndexBase + k, std::make_unique<juce::AudioParameterInt>(
                                         idForIndex(kModAmountIndexBase + k), "Amt " + n, -100, 100, 0));
    }
    for (int k = 1; k <= kStepParameterCount; ++k)
        add(kStepKeyIndexBase + k, std::make_unique<juce::AudioParameterInt>(
                                       idForIndex(kStepKeyIndexBase + k), "Key " + juce::String(k), 0, 128, 0));
    for (int k = 1; k <= kStepParameterCount; ++k)
        add(kStepVelocityIndexBase + k, std::make_unique<juce::AudioParameterInt>(
                                            idForIndex(kStepVelocityIndexBase + k), "Vel " + juce::String(k), 0, 129, 0));

    jassert(static_cast<int>(list.size()) == kHostParameterCount);
    for (auto& parameter : list)
        parameter->addListener(this);

    return { std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()) };
}

void KorvaniAudioProcessor::applyProgramToParameters(int program)
{
    if (engine == nullptr || program < 0 || program >= kBankSize)
        return;
    const Patch& patch = engine->bank[program];
    for (int i = 0; i < kEngineIndexCount; ++i)
    {
        // As stored, also outside 0..1 or between steps: the engine maps such
        // values itself, while the host parameter holds its own value within
        // its range and on its steps, and that is what its listeners and the
        // host are told.
        const float x = patch.values[i];
        auto* parameter = i != kPresetIndex ? parameterByEngineIndex[i] : nullptr;
        if (parameter == nullptr)
        {
            engine->setParameter(i, x);
            continue;
        }
        // A value that is no number leaves the parameter at its default.
        parameter->setValue(std::isfinite(x) ? x : parameter->getDefaultValue());
        const float set = parameter->getValue();
        announce(*parameter);
        engine->setParameter(i, x);
        // A host edit from another thread that landed meanwhile is what the
        // parameter and the host now show; the engine follows it.
        if (const float now = parameter->getValue(); now != set)
            parameterValueChanged(parameter->getParameterIndex(), now);
    }
    programChanged = 1;
}

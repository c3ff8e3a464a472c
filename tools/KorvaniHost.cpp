// korvani_host: a small VST 3 host for tests and demos.
//
//   korvani_host info <bundle>
//   korvani_host render <bundle> <out.wav> [options]
//   korvani_host roundtrip <bundle> [options]
//   korvani_host save-state <bundle> <state.bin> [options]
//   korvani_host reload <bundle> --state FILE [--times N] [options]
//     restores the state N times (100 unless given), as a user reloading a
//     project would, reports how much the process grew, then renders
//   korvani_host restore-race <bundle> [--times N] [--seed S] [--state FILE]
//     N times (100 unless given): selects a random program through "Preset"
//     and sets the other parameters at random, saves the state, sets every
//     parameter at random from the main thread and a second thread at once,
//     restores, and checks that every parameter is back (see restoreRace)
//   korvani_host preset-view <bundle> [--editor]
//     sets "Preset" on the main thread and checks that the host's value of
//     every parameter is what the plug-in holds (see presetView)
//   korvani_host restoration <bundle> [--times N] [--seed S] [--editor]
//     a plug-in validator's state restoration test, N rounds (see restoration)
//   korvani_host dirty <bundle>
//     which actions tell the host its project changed (see dirtyReports)
//
// Options: --rate HZ  --block N  --seconds S  --midi FILE.mid
//          --note NOTE:VEL:START_S:LENGTH_S (repeatable)
//          --set ID=VALUE (repeatable; VST 3 or plug-in parameter ID, normalised value)
//          --state FILE (restore before rendering: a state saved by this host
//            or the plug-in's own state chunk; repeatable, restored in
//            order)  --channels 1|2
//          --check (exit 1 when the output holds NaN, Inf or denormals)
//          --measure FROM_S:TO_S (repeatable; prints the peak, RMS and the
//            pitch by zero crossings of the left channel in that window)
//          --bpm TEMPO (a playing transport at that tempo in 4/4; without it
//            the host has no play head and the plug-in picks its own tempo)
//          --onsets (prints the sample positions where notes start: see
//            printOnsets)  --seed S (restore-race's random numbers)
//          --editor (the plug-in's editor open in a window, which needs X)

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "HostEditor.h"

#if KORVANI_HOST_X11
 #include <X11/Xlib.h>
#endif

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#if defined(__unix__)
 #include <unistd.h>
#endif

namespace
{
struct NoteSpec
{
    int note = 60, velocity = 100;
    double start = 0.0, length = 1.0;
};

struct Options
{
    double rate = 48000.0;
    int block = 512;
    double seconds = 2.0;
    double bpm = 0.0;   // 0: no play head
    int channels = 2;
    juce::String midiFile;
    juce::StringArray stateFiles;
    std::vector<NoteSpec> notes;
    std::vector<std::pair<juce::String, float>> sets;
    std::vector<std::pair<double, double>> windows;
    int times = 100;
    unsigned seed = 1;
    bool check = false;
    bool onsets = false;
    bool editor = false;
};

juce::File resolve(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) ? juce::File(path)
                                            : juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

int fail(const juce::String& message)
{
    std::fprintf(stderr, "korvani-host: %s\n", message.toRawUTF8());
    return 2;
}

bool parseOptions(const juce::StringArray& args, int first, Options& o, juce::String& error)
{
    for (int i = first; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto next = [&]() -> juce::String {
            if (i + 1 >= args.size())
            {
                error = "missing value after " + a;
                return {};
            }
            return args[++i];
        };
        if (a == "--rate") o.rate = next().getDoubleValue();
        else if (a == "--block") o.block = next().getIntValue();
        else if (a == "--seconds") o.seconds = next().getDoubleValue();
        else if (a == "--channels") o.channels = next().getIntValue();
        else if (a == "--midi") o.midiFile = next();
        else if (a == "--state") o.stateFiles.add(next());
        else if (a == "--check") o.check = true;
        else if (a == "--onsets") o.onsets = true;
        else if (a == "--editor") o.editor = true;
        else if (a == "--bpm")
        {
            o.bpm = next().getDoubleValue();
            if (error.isEmpty() && !(o.bpm > 0.0 && o.bpm <= 1000.0))
            {
                error = "--bpm wants a tempo above 0 and up to 1000";
                return false;
            }
        }
        else if (a == "--times") o.times = next().getIntValue();
        else if (a == "--seed") o.seed = static_cast<unsigned>(next().getLargeIntValue());
        else if (a == "--note")
        {
            auto parts = juce::StringArray::fromTokens(next(), ":", "");
            if (parts.size() != 4)
            {
                error = "--note wants NOTE:VEL:START_S:LENGTH_S";
                return false;
            }
            o.notes.push_back({ parts[0].getIntValue(), parts[1].getIntValue(),
                                parts[2].getDoubleValue(), parts[3].getDoubleValue() });
        }
        else if (a == "--measure")
        {
            auto parts = juce::StringArray::fromTokens(next(), ":", "");
            if (parts.size() != 2)
            {
                error = "--measure wants FROM_S:TO_S";
                return false;
            }
            o.windows.emplace_back(parts[0].getDoubleValue(), parts[1].getDoubleValue());
        }
        else if (a == "--set")
        {
            auto v = next();
            if (!v.contains("="))
            {
                error = "--set wants ID=VALUE";
                return false;
            }
            o.sets.emplace_back(v.upToFirstOccurrenceOf("=", false, false),
                                v.fromFirstOccurrenceOf("=", false, false).getFloatValue());
        }
        else
        {
            error = "unknown option " + a;
            return false;
        }
        if (error.isNotEmpty())
            return false;
    }
    if (o.rate < 1000.0 || o.block < 1 || o.seconds < 0.0 || (o.channels != 1 && o.channels != 2))
    {
        error = "bad rate, block, seconds or channels";
        return false;
    }
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(juce::AudioPluginFormatManager& formats,
                                                      const juce::String& path, const Options& o,
                                                      juce::PluginDescription& description,
                                                      juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    auto* vst3 = formats.getFormat(0);
    vst3->findAllTypesForFile(types, resolve(path).getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST 3 plug-in found in " + path;
        return nullptr;
    }
    description = *types[0];
    auto instance = formats.createPluginInstance(description, o.rate, o.block, error);
    if (instance == nullptr)
        return nullptr;

    auto layout = instance->getBusesLayout();
    if (layout.outputBuses.size() > 0)
    {
        layout.outputBuses.getReference(0) = o.channels == 1 ? juce::AudioChannelSet::mono()
                                                             : juce::AudioChannelSet::stereo();
        if (!instance->setBusesLayout(layout))
        {
            error = "the plug-in refused the output layout";
            return nullptr;
        }
    }
    return instance;
}

// JUCE's VST 3 wrapper turns a parameter's text ID into a hash, which is all a
// host sees. The instrument's IDs are small decimal numbers, so the host can
// recover them by hashing candidates the same way.
juce::String idTextOf(const juce::String& vstId)
{
    static const auto texts = []
    {
        std::map<juce::uint32, juce::String> m;
        for (int n = 0; n < 1024; ++n)
        {
            const juce::String text(n);
            m[static_cast<juce::uint32>(text.hashCode()) & 0x7fffffffu] = text;
        }
        return m;
    }();
    const auto it = texts.find(static_cast<juce::uint32>(vstId.getLargeIntValue()));
    return it != texts.end() ? it->second : juce::String("-");
}

juce::String parameterIdOf(juce::AudioProcessorParameter* param)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(param))
        return hosted->getParameterID();
    return {};
}

// Finds a parameter by its VST 3 ID or by the plug-in's own text ID.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (parameterIdOf(param) == id)
            return param;
    for (auto* param : p.getParameters())
        if (idTextOf(parameterIdOf(param)) == id)
            return param;
    return nullptr;
}

bool applyOptions(juce::AudioPluginInstance& p, const Options& o, juce::String& error)
{
    for (const auto& stateFile : o.stateFiles)
    {
        juce::MemoryBlock state;
        if (!resolve(stateFile).loadFileAsData(state))
        {
            error = "cannot read " + stateFile;
            return false;
        }
        // A state saved by this host is JUCE's wrapped form; anything else is
        // taken as the plug-in's own component state, as a DAW project
        // stores it, and wrapped the same way.
        if (juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize())) == nullptr)
        {
            juce::XmlElement wrapped("VST3PluginState");
            wrapped.createNewChildElement("IComponent")->addTextElement(state.toBase64Encoding());
            state.reset();
            juce::AudioProcessor::copyXmlToBinary(wrapped, state);
        }
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
    for (auto& [id, value] : o.sets)
    {
        auto* param = findParameter(p, id);
        if (param == nullptr)
        {
            error = "no parameter with ID " + id;
            return false;
        }
        param->setValueNotifyingHost(value);
    }
    return true;
}

juce::MidiMessageSequence buildSequence(const Options& o, juce::String& error)
{
    juce::MidiMessageSequence seq;
    if (o.midiFile.isNotEmpty())
    {
        juce::FileInputStream in(resolve(o.midiFile));
        juce::MidiFile file;
        if (!in.openedOk() || !file.readFrom(in))
        {
            error = "cannot read MIDI file " + o.midiFile;
            return seq;
        }
        file.convertTimestampTicksToSeconds();
        for (int t = 0; t < file.getNumTracks(); ++t)
            seq.addSequence(*file.getTrack(t), 0.0);
    }
    for (auto& n : o.notes)
    {
        seq.addEvent(juce::MidiMessage::noteOn(1, n.note, static_cast<juce::uint8>(n.velocity)), n.start);
        seq.addEvent(juce::MidiMessage::noteOff(1, n.note), n.start + n.length);
    }
    seq.sort();
    seq.updateMatchedPairs();
    return seq;
}

// A transport that plays from sample 0 at a fixed tempo in 4/4, moved on by
// the render loop before every block.
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    FixedTempoPlayHead(double tempo, double sampleRate) : bpm(tempo), rate(sampleRate) {}

    void moveTo(int64_t sample) { position = sample; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        const double seconds = double(position) / rate;
        PositionInfo info;
        info.setTimeInSamples(position);
        info.setTimeInSeconds(seconds);
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature { 4, 4 });
        info.setPpqPosition(seconds * bpm / 60.0);
        info.setPpqPositionOfLastBarStart(4.0 * std::floor(seconds * bpm / 240.0));
        info.setIsPlaying(true);
        return info;
    }

private:
    double bpm, rate;
    int64_t position = 0;
};

struct RenderStats
{
    int64_t nonFinite = 0, denormals = 0;
    float peak = 0.0f;
    double sumSquares = 0.0;
    int64_t count = 0;
};

juce::AudioBuffer<float> render(juce::AudioPluginInstance& p, const Options& o,
                                const juce::MidiMessageSequence& seq)
{
    const int total = static_cast<int>(std::ceil(o.seconds * o.rate));
    const int channels = std::max(1, p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> out(channels, std::max(total, 1));
    out.clear();
    juce::AudioBuffer<float> block(channels, o.block);
    juce::MidiBuffer midi;
    std::unique_ptr<FixedTempoPlayHead> head;
    if (o.bpm > 0.0)
        head = std::make_unique<FixedTempoPlayHead>(o.bpm, o.rate);
    p.setPlayHead(head.get());
    int next = 0;
    for (int pos = 0; pos < total; pos += o.block)
    {
        if (head != nullptr)
            head->moveTo(pos);
        const int n = std::min(o.block, total - pos);
        block.setSize(channels, n, false, false, true);
        block.clear();
        midi.clear();
        while (next < seq.getNumEvents())
        {
            const auto& m = seq.getEventPointer(next)->message;
            const auto at = static_cast<int>(std::floor(m.getTimeStamp() * o.rate));
            if (at >= pos + n)
                break;
            midi.addEvent(m, juce::jlimit(0, n - 1, at - pos));
            ++next;
        }
        p.processBlock(block, midi);
        for (int c = 0; c < channels; ++c)
            out.copyFrom(c, pos, block, c, 0, n);
    }
    p.setPlayHead(nullptr);
    return out;
}

// The process's resident memory in kB, or -1 where the system does not say.
int64_t residentKilobytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    long long pages = 0, resident = 0;
    const bool ok = std::fscanf(f, "%lld %lld", &pages, &resident) == 2;
    std::fclose(f);
#if defined(__unix__)
    const long long pageKilobytes = sysconf(_SC_PAGESIZE) / 1024;
#else
    const long long pageKilobytes = 4;
#endif
    return ok ? resident * pageKilobytes : -1;
}

RenderStats measure(const juce::AudioBuffer<float>& b)
{
    RenderStats s;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float x = b.getSample(c, i);
            if (!std::isfinite(x))
            {
                ++s.nonFinite;
                continue;
            }
            if (std::fpclassify(x) == FP_SUBNORMAL)
                ++s.denormals;
            s.peak = std::max(s.peak, std::abs(x));
            s.sumSquares += double(x) * x;
            ++s.count;
        }
    return s;
}

void printStats(const char* label, const RenderStats& s)
{
    std::printf("%s peak=%.6f rms=%.6f nonfinite=%lld denormals=%lld\n", label, s.peak,
                s.count > 0 ? std::sqrt(s.sumSquares / double(s.count)) : 0.0,
                static_cast<long long>(s.nonFinite), static_cast<long long>(s.denormals));
}

// Level and pitch of channel 0 between two times. The pitch counts rising zero
// crossings (placed by linear interpolation) and divides the cycles between
// the first and the last by the time between them; 0 when there are fewer
// than two.
void printWindow(const juce::AudioBuffer<float>& b, double rate, double from, double to)
{
    const int first = juce::jlimit(0, b.getNumSamples(), static_cast<int>(from * rate));
    const int last = juce::jlimit(first, b.getNumSamples(), static_cast<int>(to * rate));
    const float* x = b.getReadPointer(0);
    float peak = 0.0f;
    double sumSquares = 0.0;
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (int i = first; i < last; ++i)
    {
        peak = std::max(peak, std::abs(x[i]));
        sumSquares += double(x[i]) * x[i];
        if (i > first && x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = (i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (firstCrossing < 0.0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    const double frequency = crossings >= 2 ? (crossings - 1) * rate / (lastCrossing - firstCrossing) : 0.0;
    std::printf("measure %.3f %.3f peak=%.6f rms=%.6f freq=%.3f\n", from, to, peak,
                last > first ? std::sqrt(sumSquares / double(last - first)) : 0.0, frequency);
}

// Where notes start, for counting the notes of a pattern. A note starts at the
// first sample whose level (the largest magnitude over the channels) reaches a
// tenth of the render's peak after the level has stayed below a hundredth of
// it for 10 ms; the time before the render counts as quiet. 10 ms spans a
// full cycle of anything above 100 Hz, so a sounding tone never looks quiet
// between its own peaks, and a slow attack still counts once it gets loud.
void printOnsets(const juce::AudioBuffer<float>& b, double rate)
{
    const int channels = b.getNumChannels();
    const int samples = b.getNumSamples();
    auto level = [&](int i)
    {
        float a = 0.0f;
        for (int c = 0; c < channels; ++c)
            a = std::max(a, std::abs(b.getSample(c, i)));
        return std::isfinite(a) ? a : 0.0f;
    };
    float peak = 0.0f;
    for (int i = 0; i < samples; ++i)
        peak = std::max(peak, level(i));

    std::vector<int> starts;
    if (peak > 0.0f)
    {
        const float loud = 0.1f * peak, quiet = 0.01f * peak;
        const int quietNeeded = std::max(1, static_cast<int>(0.010 * rate));
        int quietRun = quietNeeded;
        bool armed = true;
        for (int i = 0; i < samples; ++i)
        {
            const float a = level(i);
            if (armed && a >= loud)
            {
                starts.push_back(i);
                armed = false;
            }
            quietRun = a < quiet ? quietRun + 1 : 0;
            if (quietRun >= quietNeeded)
                armed = true;
        }
    }
    std::printf("onsets %zu\n", starts.size());
    for (int start : starts)
        std::printf("onset %d %.6f\n", start, double(start) / rate);
}

bool writeWav(const juce::AudioBuffer<float>& b, double rate, const juce::File& file)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream(file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(b.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
}

juce::String fromString128(const Steinberg::Vst::String128 text)
{
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)));
}

// The VST 3 component behind a hosted plug-in.
Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& p)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    p.getExtensions(visitor);
    return visitor.component;
}

// The program lists as a VST 3 host and the SDK's validator read them, from
// the unit information of the plug-in's component. (JUCE's own host only
// counts programs behind a program-change parameter.)
void printProgramLists(juce::AudioPluginInstance& p)
{
    auto* component = componentOf(p);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (component == nullptr
        || component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) != Steinberg::kResultOk
        || units == nullptr)
    {
        std::printf("program lists: none\n");
        return;
    }
    const int lists = units->getProgramListCount();
    std::printf("program lists: %d\n", lists);
    for (int l = 0; l < lists; ++l)
    {
        Steinberg::Vst::ProgramListInfo list {};
        if (units->getProgramListInfo(l, list) != Steinberg::kResultOk)
        {
            std::printf("program list %d: unreadable\n", l);
            continue;
        }
        std::printf("program list %d: \"%s\" programs=%d\n", l, fromString128(list.name).toRawUTF8(),
                    static_cast<int>(list.programCount));
        for (Steinberg::int32 k = 0; k < list.programCount; ++k)
        {
            Steinberg::Vst::String128 name {};
            const bool ok = units->getProgramName(list.id, k, name) == Steinberg::kResultOk;
            std::printf("  program %d: \"%s\"%s\n", static_cast<int>(k), fromString128(name).toRawUTF8(),
                        ok ? "" : " (refused)");
        }
    }
    units->release();
}

void printInfo(juce::AudioPluginInstance& p, const juce::PluginDescription& d)
{
    std::printf("name: %s\n", d.name.toRawUTF8());
    std::printf("vendor: %s\n", d.manufacturerName.toRawUTF8());
    std::printf("version: %s\n", d.version.toRawUTF8());
    std::printf("category: %s\n", d.category.toRawUTF8());
    std::printf("instrument: %s\n", d.isInstrument ? "yes" : "no");
    std::printf("uid: %08x\n", static_cast<unsigned>(d.uniqueId));
    for (int dir = 0; dir < 2; ++dir)
    {
        const bool isInput = dir == 0;
        std::printf("%s buses: %d\n", isInput ? "input" : "output", p.getBusCount(isInput));
        for (int i = 0; i < p.getBusCount(isInput); ++i)
        {
            auto* bus = p.getBus(isInput, i);
            std::printf("  bus %d: \"%s\" channels=%d\n", i, bus->getName().toRawUTF8(),
                        bus->getCurrentLayout().size());
        }
    }
    std::printf("accepts midi: %s\n", p.acceptsMidi() ? "yes" : "no");
    std::printf("programs: %d\n", p.getNumPrograms());
    std::printf("current program: %d\n", p.getCurrentProgram());
    printProgramLists(p);
    std::printf("latency: %d\n", p.getLatencySamples());
    const auto& params = p.getParameters();
    std::printf("parameters: %d\n", params.size());
    for (auto* param : params)
    {
        const auto id = parameterIdOf(param);
        std::printf("param %d id=%s idtext=%s name=\"%s\" steps=%d default=%.6f value=%.6f "
                    "text0=\"%s\" text05=\"%s\" text1=\"%s\" text=\"%s\"\n",
                    param->getParameterIndex(), id.toRawUTF8(), idTextOf(id).toRawUTF8(),
                    param->getName(100).toRawUTF8(), param->getNumSteps(), param->getDefaultValue(),
                    param->getValue(), param->getText(0.0f, 100).toRawUTF8(),
                    param->getText(0.5f, 100).toRawUTF8(), param->getText(1.0f, 100).toRawUTF8(),
                    param->getCurrentValueAsText().toRawUTF8());
        // Every value text of a discrete parameter, lowest first.
        const int steps = param->getNumSteps();
        if (param->isDiscrete() && steps >= 2 && steps <= 256)
        {
            juce::StringArray items;
            for (int i = 0; i < steps; ++i)
                items.add(param->getText(static_cast<float>(i) / static_cast<float>(steps - 1), 100));
            std::printf("items %d \"%s\"\n", param->getParameterIndex(), items.joinIntoString("|").toRawUTF8());
        }
    }
}

// The plug-in's own state inside a state this host saved: the component's
// part of JUCE's wrapper XML.
juce::MemoryBlock componentState(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
        if (auto* part = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(part->getAllSubText());
    return component;
}

// The program a state chunk names: the third little-endian int32 of its header.
int programOfChunk(const juce::MemoryBlock& chunk)
{
    if (chunk.getSize() < 12)
        return -1;
    const auto* b = static_cast<const uint8_t*>(chunk.getData());
    return static_cast<int>(static_cast<uint32_t>(b[8]) | static_cast<uint32_t>(b[9]) << 8
                            | static_cast<uint32_t>(b[10]) << 16 | static_cast<uint32_t>(b[11]) << 24);
}

// The component's state straight from the plug-in. JUCE's host would first
// send the parameter changes it still holds back to the plug-in.
juce::MemoryBlock componentStateNow(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock state;
    auto* component = componentOf(p);
    if (component == nullptr)
        return state;
    Steinberg::MemoryStream stream;
    if (component->getState(&stream) == Steinberg::kResultOk && stream.getSize() > 0)
        state.append(stream.getData(), static_cast<size_t>(stream.getSize()));
    return state;
}

// Where the plug-in's state now differs from `saved`: empty when it does not.
// A difference in the program records names the record and the value.
juce::String stateDifference(juce::AudioPluginInstance& p, const juce::MemoryBlock& saved, const char* when)
{
    const auto a = componentState(saved), b = componentStateNow(p);
    if (a == b)
        return {};
    juce::String text;
    text << " " << when << " the plug-in's state differs from the saved one";
    constexpr size_t kHeader = 40, kRecord = 12780, kValues = 512;
    const auto* x = static_cast<const uint8_t*>(a.getData());
    const auto* y = static_cast<const uint8_t*>(b.getData());
    for (size_t i = 0, shown = 0; i < std::min(a.getSize(), b.getSize()) && shown < 4; ++i)
        if (x[i] != y[i])
        {
            if (i >= kHeader && (i - kHeader) % kRecord >= kValues && (i - kHeader) % kRecord < kValues + 4 * 337)
            {
                const size_t value = ((i - kHeader) % kRecord - kValues) / 4;
                const size_t at = kHeader + (i - kHeader) / kRecord * kRecord + kValues + 4 * value;
                float was = 0.0f, is = 0.0f;
                std::memcpy(&was, x + at, 4);
                std::memcpy(&is, y + at, 4);
                text << " (program " << static_cast<int>((i - kHeader) / kRecord) << " value " << static_cast<int>(value)
                     << ": " << juce::String(was, 6) << " saved, " << juce::String(is, 6) << " now)";
                i = at + 3;
            }
            else
            {
                text << " (byte " << static_cast<int>(i) << ": " << static_cast<int>(x[i]) << " saved, "
                     << static_cast<int>(y[i]) << " now)";
            }
            ++shown;
        }
    return text + ";";
}

// The plug-in's own parameters, in the host's order, and one of them by its
// plug-in ID; null when there are not 180 of them.
std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& p)
{
    constexpr int kOwnParameters = 180;
    const auto& all = p.getParameters();
    if (all.size() < kOwnParameters)
        return {};
    return { all.begin(), all.begin() + kOwnParameters };
}

juce::AudioProcessorParameter* parameterById(const std::vector<juce::AudioProcessorParameter*>& params,
                                             const char* id)
{
    for (auto* param : params)
        if (idTextOf(parameterIdOf(param)) == id)
            return param;
    return nullptr;
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// A host that changes everything, "Preset" included, from two threads and
// then restores a saved state on its main thread; every parameter must come
// back, "Preset" showing the restored program. Each round picks anew which
// thread sets which parameter, how the two threads interleave and how long
// the main thread lets messages run before it restores (the plug-in hands
// "Preset" changes from other threads over to its message thread, so the
// restore can land before, during or after that hand-over).
int restoreRace(juce::AudioPluginInstance& p, const Options& o)
{
    constexpr double kTolerance = 1.0e-6;
    const auto params = ownParameters(p);
    auto* preset = parameterById(params, "322");
    if (preset == nullptr || o.times < 1)
        return fail("restore-race needs the plug-in's 180 parameters and a positive --times");

    auto* messages = juce::MessageManager::getInstance();
    int failures = 0, presetOnMain = 0, presetOnOther = 0;
    long onMain = 0, onOther = 0;
    for (int round = 0; round < o.times; ++round)
    {
        std::mt19937 rng(o.seed * 7919u + static_cast<unsigned>(round));

        // A random program through "Preset", as a host's program menu would
        // set it; the plug-in selects it on its message thread.
        const int program = static_cast<int>(rng() % 128);
        preset->setValueNotifyingHost(static_cast<float>(program) / 127.0f);
        int selected = -1;
        for (int wait = 0; wait < 400 && selected != program; ++wait)
        {
            messages->runDispatchLoopUntil(5);
            selected = programOfChunk(componentStateNow(p));
        }
        if (selected != program)
        {
            std::printf("round %d: program %d was never selected\n", round, program);
            ++failures;
            continue;
        }
        // The host's echo of the program's values has run before the other
        // parameters are set.
        messages->runDispatchLoopUntil(40);
        for (auto* param : params)
            if (param != preset)
                param->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
        juce::MemoryBlock saved;
        p.getStateInformation(saved);

        // The values as the saved state holds them: a restore brings back
        // whole steps of the parameters the plug-in keeps in steps, which a
        // host cannot tell from its parameter list, so one restore first.
        juce::String problems;
        p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        std::vector<float> expected;
        for (auto* param : params)
            expected.push_back(param->getValue());
        if (std::abs(static_cast<double>(preset->getValue()) - program / 127.0) > kTolerance)
            problems << " [first restore] Preset shows " << juce::String(preset->getValue(), 6) << ", not program "
                     << program << ";";
        problems << stateDifference(p, saved, "[first restore]");

        // Everything at random, split between the two threads.
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> mainShare, otherShare;
        for (auto* param : params)
        {
            const float value = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
            const bool main = rng() % 2 == 0;
            (main ? mainShare : otherShare).emplace_back(param, value);
            if (param == preset)
                ++(main ? presetOnMain : presetOnOther);
        }
        std::shuffle(mainShare.begin(), mainShare.end(), rng);
        std::shuffle(otherShare.begin(), otherShare.end(), rng);
        onMain += static_cast<long>(mainShare.size());
        onOther += static_cast<long>(otherShare.size());
        const unsigned otherSeed = static_cast<unsigned>(rng());
        std::thread other([&otherShare, otherSeed] {
            std::mt19937 pause(otherSeed);
            for (auto& [param, value] : otherShare)
            {
                param->setValueNotifyingHost(value);
                if (pause() % 8 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(pause() % 500));
            }
        });
        for (auto& [param, value] : mainShare)
        {
            param->setValueNotifyingHost(value);
            if (rng() % 16 == 0)
                messages->runDispatchLoopUntil(1);
        }
        other.join();
        const int settle = static_cast<int>(rng() % 4) == 0 ? 0 : static_cast<int>(rng() % 25);
        if (settle > 0)
            messages->runDispatchLoopUntil(settle);

        p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));

        // Right after the restore the host's values and the plug-in's own
        // state; the host's values again once the messages the restore left
        // behind have run (a "Preset" request selected after the restore
        // would change them). The plug-in's state is not looked at then: JUCE's
        // host sends the parameter changes that the plug-in reported during
        // the restore's wait back to it later, and they would show here.
        problems << stateDifference(p, saved, "[restore]");
        for (int look = 0; look < 2; ++look)
        {
            if (look == 1)
                messages->runDispatchLoopUntil(50);
            for (size_t i = 0; i < params.size(); ++i)
            {
                const float got = params[i]->getValue();
                if (std::abs(static_cast<double>(got) - expected[i]) > kTolerance)
                    problems << (look == 0 ? " [restore] " : " [later] ") << params[i]->getName(40)
                             << " expected " << juce::String(expected[i], 6) << " got " << juce::String(got, 6) << ";";
            }
        }
        std::printf("round %d: program %d, Preset on the %s thread, %zu on main, %zu on the other, %d ms before the restore: %s\n",
                    round, program, mainShare.end() != std::find_if(mainShare.begin(), mainShare.end(),
                                                                       [preset](auto& e) { return e.first == preset; })
                                        ? "main" : "other",
                    mainShare.size(), otherShare.size(), settle, problems.isEmpty() ? "ok" : problems.toRawUTF8());
        if (problems.isNotEmpty())
            ++failures;
    }
    std::printf("rounds: %d\nPreset set on the main thread: %d, on the other thread: %d\n"
                "parameters set on the main thread: %ld, on the other thread: %ld\nfailed rounds: %d\n",
                o.times, presetOnMain, presetOnOther, onMain, onOther, failures);
    return failures == 0 ? 0 : 1;
}

// Opens the editor when asked to; the host's window then drives the
// plug-in's message thread, as in a DAW with the editor shown.
std::unique_ptr<HostedEditor> openEditorIfAsked(juce::AudioPluginInstance& p, const Options& o, juce::String& error)
{
    if (!o.editor)
        return {};
    auto editor = std::make_unique<HostedEditor>(p);
    if (!editor->isOpen())
    {
        error = "the editor did not open: " + editor->error;
        return {};
    }
    return editor;
}

// The values the plug-in holds: its state restored into a second instance,
// whose host values are then read from that plug-in itself. (A restore into
// the instance under test would also put right what its host shows.)
std::vector<float> valuesHeld(juce::AudioPluginInstance& p, juce::AudioPluginInstance& copy)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    copy.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    std::vector<float> values;
    for (auto* param : ownParameters(copy))
        values.push_back(param->getValue());
    return values;
}

// A host sets LFO1 Shape and Rate, then "Preset" to program 5, on its main
// thread, as its program menu or generic editor would. Once messages have
// run, the host's value of every parameter must be what the plug-in holds,
// and an edit back to the host's earlier value must reach the plug-in.
int presetView(juce::AudioPluginInstance& p, juce::AudioPluginInstance& copy, const Options& o)
{
    constexpr double kTolerance = 1.0e-6;
    constexpr int kProgram = 5;
    const auto params = ownParameters(p);
    auto* shape = parameterById(params, "33");
    auto* rate = parameterById(params, "34");
    auto* preset = parameterById(params, "322");
    if (shape == nullptr || rate == nullptr || preset == nullptr || ownParameters(copy).size() != params.size())
        return fail("preset-view needs the plug-in's 180 parameters");
    juce::String error;
    auto editor = openEditorIfAsked(p, o, error);
    if (error.isNotEmpty())
        return fail(error);

    shape->setValueNotifyingHost(1.0f);
    rate->setValueNotifyingHost(0.9f);
    pumpMessages(100);
    const float shapeBefore = shape->getValue(), rateBefore = rate->getValue();
    preset->setValueNotifyingHost(static_cast<float>(kProgram) / 127.0f);
    pumpMessages(300);

    int failures = 0;
    std::vector<float> shown;
    for (auto* param : params)
        shown.push_back(param->getValue());
    const auto held = valuesHeld(p, copy);
    for (size_t i = 0; i < params.size(); ++i)
        if (std::abs(static_cast<double>(shown[i]) - held[i]) > kTolerance)
        {
            std::printf("%s: the host shows %s, the plug-in holds %s\n", params[i]->getName(40).toRawUTF8(),
                        juce::String(shown[i], 6).toRawUTF8(), juce::String(held[i], 6).toRawUTF8());
            ++failures;
        }
    const int program = programOfChunk(componentStateNow(p));
    std::printf("program %d; LFO1 Shape %.6f -> %.6f, LFO1 Rate %.6f -> %.6f\n", program, shapeBefore,
                shape->getValue(), rateBefore, rate->getValue());
    if (program != kProgram || shape->getValue() == shapeBefore || rate->getValue() == rateBefore)
    {
        std::printf("program %d did not set both LFO1 values\n", kProgram);
        ++failures;
    }

    // The host sets the value it showed before "Preset"; it must arrive.
    shape->setValueNotifyingHost(shapeBefore);
    pumpMessages(100);
    const auto shapeIndex = static_cast<size_t>(std::find(params.begin(), params.end(), shape) - params.begin());
    const float shapeHeld = valuesHeld(p, copy)[shapeIndex];
    std::printf("LFO1 Shape set to %.6f again holds %.6f\n", shapeBefore, shapeHeld);
    if (std::abs(static_cast<double>(shapeHeld) - shapeBefore) > kTolerance)
        ++failures;
    std::printf("mismatches: %d\n", failures);
    return failures == 0 ? 0 : 1;
}

// A plug-in validator's state restoration test, in rounds: every parameter,
// "Preset" among them, is set to a random value in a random order and the
// messages run; the host's values are read and the state saved; everything
// is set at random again, in another order, and the state restored. The
// host's values must be back at once, and still after the messages have run.
int restoration(juce::AudioPluginInstance& p, const Options& o)
{
    constexpr double kTolerance = 1.0e-6;
    const auto params = ownParameters(p);
    if (params.empty() || parameterById(params, "322") == nullptr || o.times < 1)
        return fail("restoration needs the plug-in's 180 parameters and a positive --times");
    juce::String error;
    auto editor = openEditorIfAsked(p, o, error);
    if (error.isNotEmpty())
        return fail(error);

    int failures = 0;
    for (int round = 0; round < o.times; ++round)
    {
        std::mt19937 rng(o.seed * 7919u + static_cast<unsigned>(round));
        auto setAllAtRandom = [&]
        {
            auto order = params;
            std::shuffle(order.begin(), order.end(), rng);
            for (auto* param : order)
                param->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
            return static_cast<int>(std::find(order.begin(), order.end(), parameterById(params, "322"))
                                    - order.begin()) + 1;
        };
        const int presetFirst = setAllAtRandom();
        pumpMessages(100);
        std::vector<float> shown;
        for (auto* param : params)
            shown.push_back(param->getValue());
        juce::MemoryBlock state;
        p.getStateInformation(state);

        const int presetSecond = setAllAtRandom();
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        juce::String problems;
        for (int look = 0; look < 2; ++look)
        {
            if (look == 1)
                pumpMessages(100);
            for (size_t i = 0; i < params.size(); ++i)
            {
                const float back = params[i]->getValue();
                if (std::abs(static_cast<double>(back) - shown[i]) > kTolerance)
                    problems << (look == 0 ? " [restore] " : " [later] ") << params[i]->getName(40) << " showed "
                             << juce::String(shown[i], 6) << ", now " << juce::String(back, 6) << ";";
            }
        }
        std::printf("round %d: \"Preset\" set %d and %d of %zu: %s\n", round, presetFirst, presetSecond,
                    params.size(), problems.isEmpty() ? "ok" : problems.toRawUTF8());
        if (problems.isNotEmpty())
            ++failures;
    }
    std::printf("rounds: %d\nfailed rounds: %d\n", o.times, failures);
    return failures == 0 ? 0 : 1;
}

// Counts what a DAW hears as "the project has changed" (the plug-in's
// setDirty, which JUCE's host reports as a change outside the parameters).
struct DirtyCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
    int count = 0;
};

// Switching an LFO "Reset" switch in the editor tells the host its project
// changed, each time; restoring a state and setting a parameter do not.
int dirtyReports(juce::AudioPluginInstance& p, const Options& o)
{
    // The first LFO's Reset switch in the editor's 840 x 610 layout.
    constexpr int kResetX = 214, kResetY = 266;
    juce::MemoryBlock state;
    p.getStateInformation(state);
    Options withEditor = o;
    withEditor.editor = true;
    juce::String error;
    auto editor = openEditorIfAsked(p, withEditor, error);
    if (error.isNotEmpty())
        return fail(error);
    DirtyCounter counter;
    p.addListener(&counter);

    int failures = 0;
    auto expect = [&](const char* what, int wanted)
    {
        pumpMessages(200);
        std::printf("%s: %d\n", what, counter.count);
        if (counter.count != wanted)
            ++failures;
        counter.count = 0;
    };
    if (!editor->click(kResetX, kResetY))
        return fail("this host cannot click in the editor");
    expect("Reset on", 1);
    editor->click(kResetX, kResetY);
    expect("Reset off", 1);
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    expect("restore", 0);
    if (auto* param = parameterById(ownParameters(p), "28"))
        param->setValueNotifyingHost(0.25f);
    expect("parameter", 0);
    p.removeListener(&counter);
    return failures == 0 ? 0 : 1;
}

#if KORVANI_HOST_X11
int lenientXErrorHandler(Display*, XErrorEvent*)
{
    return 0;
}
#endif

int run(const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail("usage: korvani-host info|render|roundtrip|save-state|reload|restore-race|preset-view|"
                    "restoration|dirty|screenshot <bundle> ...");
    const auto command = args[0];
    const auto bundle = args[1];
    int first = 2;
    juce::String outPath;
    if (command == "render" || command == "save-state" || command == "screenshot")
    {
        if (args.size() < 3)
            return fail(command + " needs an output file");
        outPath = args[2];
        first = 3;
    }
    Options o;
    juce::String error;
    if (!parseOptions(args, first, o, error))
        return fail(error);

    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::PluginDescription description;
    auto plugin = loadPlugin(formats, bundle, o, description, error);
    if (plugin == nullptr)
        return fail(error);

    if (!applyOptions(*plugin, o, error))
        return fail(error);

    if (command == "info")
    {
        printInfo(*plugin, description);
        return 0;
    }
    if (command == "restore-race")
        return restoreRace(*plugin, o);
    if (command == "preset-view")
    {
        juce::PluginDescription d2;
        auto copy = loadPlugin(formats, bundle, o, d2, error);
        if (copy == nullptr)
            return fail(error);
        return presetView(*plugin, *copy, o);
    }
    if (command == "restoration")
        return restoration(*plugin, o);
    if (command == "dirty")
        return dirtyReports(*plugin, o);
    auto seq = buildSequence(o, error);
    if (error.isNotEmpty())
        return fail(error);

    plugin->setNonRealtime(true);
    plugin->prepareToPlay(o.rate, o.block);

    if (command == "screenshot")
        return saveEditorScreenshots(*plugin, resolve(outPath), args);

    if (command == "save-state")
    {
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        if (!resolve(outPath).replaceWithData(state.getData(), state.getSize()))
            return fail("cannot write " + outPath);
        std::printf("state bytes: %zu\n", state.getSize());
        return 0;
    }

    if (command == "render")
    {
        auto audio = render(*plugin, o, seq);
        plugin->releaseResources();
        const auto stats = measure(audio);
        printStats("render", stats);
        for (const auto& [from, to] : o.windows)
            printWindow(audio, o.rate, from, to);
        if (o.onsets)
            printOnsets(audio, o.rate);
        if (!writeWav(audio, o.rate, resolve(outPath)))
            return fail("cannot write " + outPath);
        if (o.check && (stats.nonFinite > 0 || stats.denormals > 0))
            return 1;
        return 0;
    }

    if (command == "reload")
    {
        // The options restored the state once already; every later restore
        // replaces the instrument with a fresh copy of itself.
        if (o.stateFiles.isEmpty() || o.times < 1)
            return fail("reload needs --state and a positive --times");
        const int64_t before = residentKilobytes();
        for (int i = 0; i < o.times; ++i)
            if (!applyOptions(*plugin, o, error))
                return fail(error);
        const int64_t after = residentKilobytes();
        std::printf("reloads: %d\nresident kB before: %lld\nresident kB after: %lld\n", o.times,
                    static_cast<long long>(before), static_cast<long long>(after));
        auto audio = render(*plugin, o, seq);
        const auto stats = measure(audio);
        printStats("render", stats);
        for (const auto& [from, to] : o.windows)
            printWindow(audio, o.rate, from, to);
        return stats.nonFinite == 0 && stats.denormals == 0 ? 0 : 1;
    }

    if (command == "roundtrip")
    {
        // Save the first instance's state, restore it into a second one and
        // check that both render the same samples.
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        std::printf("state bytes: %zu\n", state.getSize());
        juce::PluginDescription d2;
        auto second = loadPlugin(formats, bundle, o, d2, error);
        if (second == nullptr)
            return fail(error);
        second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        juce::MemoryBlock state2;
        second->getStateInformation(state2);
        std::printf("state equal: %s\n", state == state2 ? "yes" : "no");
        second->setNonRealtime(true);
        second->prepareToPlay(o.rate, o.block);
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        auto a = render(*plugin, o, seq);
        auto b = render(*second, o, seq);
        bool same = a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples();
        for (int c = 0; same && c < a.getNumChannels(); ++c)
            same = std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * size_t(a.getNumSamples())) == 0;
        printStats("first", measure(a));
        printStats("second", measure(b));
        std::printf("renders equal: %s\n", same ? "yes" : "no");
        return same && state == state2 ? 0 : 1;
    }
    return fail("unknown command " + command);
}
} // namespace

int main(int argc, char* argv[])
{
#if KORVANI_HOST_X11
    // Plug-in editors and JUCE's windowing may talk to X from several threads,
    // and a bare X server answers some requests with errors that would abort.
    XInitThreads();
    XSetErrorHandler(lenientXErrorHandler);
#endif
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    int result = run(args);
    std::fflush(stdout);
    return result;
}

#pragma once

// The sound engine: one object per plug-in instance with plain members,
// driven by integer engine indices.
//
// Thread contract
// ---------------
// * Audio thread: processBlock() and everything it calls. It owns the voices,
//   the filter/envelope/LFO state, the effect memories, the dry pair, the
//   arpeggiator's running state and the event queue. It never allocates,
//   locks, waits or touches a file.
// * The processor fills `events` / `eventCount` on the audio thread right
//   before processBlock(), so the queue is never shared between threads.
// * setParameter() runs on whatever thread delivers the change (host
//   automation on the audio thread, the editor on the message thread, the
//   host's controller thread). It writes single settings (floats, bytes,
//   ints) that the audio thread reads at its next chunk; no lock guards them,
//   and every value it converts is clamped first, so a torn or stale read can
//   never index outside a table.
// * pitchBend and modWheelTarget are written by the processor (audio
//   thread) and by the editor's bender and wheel (message thread) and read by
//   the audio thread; noteOnSeen is written on the audio thread and read by
//   the editor's timer. These three are atomics, so no thread ever sees a torn
//   double. bendRangeUp/Down are single values set through setParameter;
//   arpStep, modWheel, currentPatch, lfoReset and the bank are read by the
//   editor's timer without a guard (single values; a stale read is shown
//   right at the next tick).
//   The processor's three news flags for the editor (programChanged,
//   bankChanged, controllerMoved) are atomics of the processor: raised on the
//   audio or the host's state thread, cleared by the editor's timer.
// * Loading hand-over: a thread that frees or replaces sample data (program
//   swap, instrument import) sets `loading`, then waits until `renderBusy`
//   reads 0 (sleeping 1 ms between reads) before touching `regions`; it
//   clears `loading` when the new data is in place. processBlock() raises
//   `renderBusy` before it reads `loading`, and a block that sees `loading`
//   outputs silence without touching the zones. Both are sequentially
//   consistent atomics, so the loader and the block can never both proceed.
//   The processor's MIDI step, which fills the queue and restarts the
//   arpeggiator right before processBlock(), takes part the same way: it
//   raises `renderBusy` around its writes and leaves the engine alone while
//   `loading` is set.
//   Only one loader runs at a time: the processor serialises swaps and
//   imports with a mutex the audio thread never takes.
//   Zones share sample data (those of one import that name one file hold one
//   copy). The data is complete before its zones are swapped in and never
//   changes afterwards, and zone arrays are freed only by the loading side
//   once the hand-over is over, so the audio thread never frees sample data
//   and never sees it change under a voice.
// * The chunk, file and import operations (declared below, implemented by the
//   processor) run on the host's state thread or the message thread.

#include "Module.h"
#include "Patch.h"
#include "Region.h"
#include "Voice.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class FxVintagePhaser;
class FxDelay;
class FxReverb;

// One queued note, 16 bytes.
struct NoteEvent
{
    int32_t offset;      // sample offset in the block
    uint8_t unused[8];
    uint8_t status;      // 0x90 note-on, 0x80 note-off
    uint8_t note;
    uint8_t velocity;
    uint8_t pad;
};
static_assert(sizeof(NoteEvent) == 16, "NoteEvent is 16 bytes");
static_assert(std::atomic<double>::is_always_lock_free, "controller values are shared without locks");

constexpr int kMaxEvents = 256;
constexpr int kMaxBlock = 8192;       // longest block one processBlock call renders
constexpr int kChunk = 64;            // voices are rendered in chunks of at most this
constexpr int kPlayableVoices = 40;
constexpr int kTailVoices = 8;
constexpr int kVoiceSlots = kPlayableVoices + kTailVoices;
constexpr int kLfoTableSize = 2049;
constexpr int kEnvTableSize = 1025;
constexpr int kPitchRatioTableSize = 10753;
constexpr int kTanHalfPitchTableSize = 11520;
constexpr int kChunkBufferSize = 1635880;
constexpr int kModSlots = 24;

// Rate-independent LFO shapes, built once per process (Tables.cpp).
extern const float* const lfoSineShape;
extern const float* const lfoSoftSineShape;
extern const float* const lfoRampShape;
extern const float* const lfoTriangleShape;
extern const float* const lfoAttackShape;

// Fills the constant shapes above exactly once, from any thread. They are also
// filled when the library loads; engines call this on construction so that no
// order of static initialisation can leave them empty.
void buildConstantLfoShapes();

class Vorn : public Module
{
public:
    Vorn();
    ~Vorn() override;

    // ---- frame (Vorn.cpp, Tables.cpp) ----
    void setSampleRate(float rate);
    // Any numSamples is safe: longer blocks are rendered in pieces of at most
    // kMaxBlock, with the queued events taking effect in the first piece.
    void processBlock(float* left, float* right, int numSamples, float tempo);
    void reset();
    void resetForProgram();
    void applyOutputGain(int numSamples, float** pair);
    void buildTables(float rate);
    void renderPiece(float* left, float* right, int numSamples);
    void renderChunks(float* left, float* right, int from, int to);

    // Test seam: when set, processBlock reports every voice chunk and every
    // effect stage it runs, in order. Always null in the product.
    enum class RenderStep { voices, drive, eq1, eq2, phaser, delay, reverb };
    void (*renderProbe)(void* context, RenderStep step, int start, int count) = nullptr;
    void* renderProbeContext = nullptr;

    // ---- parameters (Parameters.cpp) ----
    void setParameter(int index, float value);

    // ---- notes and voices (Notes.cpp, VoiceRender.cpp, Filter.cpp) ----
    void startNote(int note, int velocity);
    void noteOn(int note, int velocity);
    void noteOff(int note, int velocity);
    void handleMonoNote(int on, int note, int velocity);
    void releaseAll();
    // Returns 0 when nothing was rendered, else 1.
    int renderVoices(int count, float** main, float** dry, int chunkStart);
    // Frames of REX slice `sliceIndex` at the current tempo; `marker` is the
    // loop's marker zone, which follows the slices in `regions`.
    int32_t getSliceLength(const Region* marker, int sliceIndex) const;

    // ---- LFOs, modulation, arpeggiator (Lfo.cpp, ModMatrix.cpp, Arpeggiator.cpp) ----
    void buildLfo1Table();
    void buildLfo2Table();
    void buildLfo3Table();
    void setLfo1Rate(float value);
    void setLfo2Rate(float value);
    void setLfo3Rate(float value);
    void refreshSyncedLfoRates();
    void applyGlobalModulation();
    void runArpeggiator(int numSamples);
    void rebuildArpTables();
    void queueNoteEvent(int status, int note, int velocity);
    void queueNoteOn(int note, int velocity);
    void queueNoteOff(int note);

    // ---- drive and EQ (Drive.cpp) ----
    void processDrive(float* left, float* right, int numSamples);
    void processEqBand(int band, float* left, float* right, int numSamples);

    // ---- programs, state, files, instruments (processor/io) ----
    // Each takes instrumentLock, so none of them may run on the audio thread.
    // Sample data is replaced under the loading/renderBusy hand-over.
    void selectProgram(int program);
    void storeLiveValues();
    // Builds the chunk in chunkBuffer and returns its size.
    int getStateChunk(bool single);
    // Builds the chunk straight into out (no shared buffer); returns its size,
    // or -1 when capacity is too small.
    int getStateChunk(bool single, uint8_t* out, int capacity);
    // Reads a chunk into the bank and returns the program it names (0..127);
    // single also makes that slot current. -1: refused, nothing changed.
    int setStateChunk(const void* data, int size, bool single);
    // Load: the program the file names (0..127); save: 0. -1: the operation
    // failed and neither the bank nor an existing file was changed.
    int loadSavePatchFile(const char* path, bool save, bool bank);
    // The main page's import: true when the instrument was loaded and the
    // current program now names it.
    bool importInstrument(const char* path);
    // Finds and reads an instrument for the current program and swaps it in.
    bool loadInstrument(const char* folder, const char* file);
    void freeRegions();

    // ---- members, in the order of the engine's data model ----
    int32_t polyphony = 12;
    int32_t currentPatch = 0;
    std::atomic<double> modWheelTarget { 0.0 };   // written by the processor and the editor
    double modWheel = 0.0;
    std::atomic<double> pitchBend { 0.0 };        // written by the processor and the editor
    double footController = 0.0, expression = 0.0, aftertouch = 0.0;
    int32_t modSlotCount = 0;
    float keyTrack = 0.0f;
    uint8_t glideOn = 0;
    float glide = 0.0f;
    int32_t bendRangeUp = 2, bendRangeDown = 2;
    float* arpTickKeys = nullptr;        // [1024]
    float* arpTickVelocities = nullptr;  // [1024]
    float arpStepKeys[32] = {};
    float arpStepVelocities[32] = {};
    float arpVelValue = 0.5f, arpNoteValue = 0.0f;
    float* arpNoteBuffer = nullptr;      // [kMaxBlock]
    float* arpVelBuffer = nullptr;       // [kMaxBlock]
    float* envFactorTable = nullptr;     // [kEnvTableSize]
    float* envRampTable = nullptr;       // [kEnvTableSize]
    int32_t chunkFormatTag = 20;
    float tempo = 120.0f;
    FxVintagePhaser* phaser = nullptr;
    FxDelay* delay = nullptr;
    FxReverb* reverb = nullptr;
    std::atomic<int32_t> loading { 0 };
    int32_t tailSlot = 0;
    std::atomic<int32_t> renderBusy { 0 };
    int32_t lastNote = -1;
    float outputGain = -1.0f;
    double modAmount[kModSlots] = {};
    Voice* voices = nullptr;             // [kVoiceSlots], aligned to 128 bytes
    int32_t arpLength = 0;
    uint8_t arpSteps = 0;
    float arpSwing = 0.0f;
    float arpRateValue = 0.0f;
    float outputGainTarget = 1.0f;
    float ampSustain = 0.0f, ampAttack = 0.0f, ampDecay = 0.0f, ampRelease = 0.0f;
    float filterSustain = 0.0f, filterAttack = 0.0f, filterDecay = 0.0f, filterRelease = 0.0f;
    uint8_t noteOnPending = 0;
    float resonance = 0.0f;
    float filterEnvAmount = 0.5f;
    float svfDamping = 0.0f;
    float glideOffset = 0.0f;
    float glideFactor = 0.0f;
    uint8_t glideReset = 1;
    float lfoRate[3] = {};
    float* lfoTable[3] = {};             // [kLfoTableSize] each
    uint8_t lfoShape[3] = {};
    float lfoRampPower[3] = { 1.0f, 1.0f, 1.0f };
    float lfoSinePower[3] = {};
    float lfoPulseWidth[3] = { 1.0f, 1.0f, 1.0f };
    float lfoSmoothing[3] = {};
    float lfoRateValue[3] = {};
    float lfoFadeIn[3] = {};
    float phaseScale = 0.0f;             // engine's own 2^32 / rate
    float outputHighPassIn[2] = {};
    float outputHighPassOut[2] = {};
    float outputHighPassA1 = 0.0f, outputHighPassB0 = 0.0f;
    int32_t arpMode = 0;
    uint8_t arpOn = 0, arpSync = 0;
    uint8_t outputHighPassOn = 0;
    uint8_t mono = 0;
    double arpFreeRate = 0.0;
    float arpRange = 0.0f;
    int32_t arpLastNote = -1, arpSecondNote = -1;
    float cutoffTarget = 0.5f;
    float cutoff = 0.5f;
    uint8_t fxOn[6] = {};                // phaser, delay, reverb, drive, EQ 1, EQ 2
    float distDryGain = -1.0f;
    float distWetGain = 0.0f;
    float distAmount = 0.0f, distDrive = 0.0f, distColour = 0.0f;
    float distToneB0 = 0.0f, distToneB1 = 0.0f, distToneA1 = 0.0f;
    uint8_t keyMap[60] = {};
    float distState[2][4] = {};
    float eqState[2][2][4] = {};
    int32_t distType = 0;
    double arpTickPhase = 0.0;
    uint32_t arpTickCount = 0;
    int32_t arpRestartOffset = -1;
    float modAttack = 0.0f, modDecay = 0.0f, modSustain = 0.0f, modRelease = 0.0f;
    uint8_t filterType = 0;
    uint8_t eqType[2] = {};
    uint8_t modSource[kModSlots] = {};
    uint8_t modDestination[kModSlots] = {};
    uint8_t modWheelCurveOn = 0, velocityCurveOn = 0, thirdCurveOn = 0;
    double modWheelCurve[3] = {};
    double velocityCurve[3] = {};
    uint8_t lfoSync[3] = {};
    uint8_t lfoReset[3] = {};
    float eqFreq[2] = {}, eqQ[2] = {}, eqGain[2] = {};
    FxLfoState fxLfo;
    Patch* bank = nullptr;               // [kBankSize]
    float paramValues[512] = {};
    uint8_t reloadPending = 0;
    uint8_t monoHeldNotes[128] = {};
    uint8_t arpHeldNotes[128] = {};
    int32_t arpStep = 0;
    std::atomic<uint8_t> noteOnSeen { 0 };        // read by the editor
    int32_t eventCount = 0;
    float* dryLeft = nullptr;            // [2 * kMaxBlock]
    float* dryRight = nullptr;           // [2 * kMaxBlock]
    NoteEvent events[kMaxEvents] = {};
    Region* regions = nullptr;
    int32_t regionCount = 0;
    int32_t rexSliceCount = 0;
    char sampleFolder[256] = {};
    uint8_t folderFromFile = 0;

    // Rate-dependent tables, kept per engine so that instances running at
    // different rates never change each other's sound.
    float* pitchRatioTable = nullptr;    // [kPitchRatioTableSize]
    float* tanHalfPitchTable = nullptr;  // [kTanHalfPitchTableSize]
    float* lfoNoiseShape = nullptr;      // [kLfoTableSize]
    uint32_t lfoSharedPhase = 0;

    uint8_t* chunkBuffer = nullptr;      // [kChunkBufferSize]

    // ---- members added by the parts below keep to their own section ----
    // [parameters]
    // Voice work that a parameter change asks for ("Mono Mode" resets or
    // releases, "Filter Type" clears the filter memories). setParameter may
    // run on any thread, so it only raises bits here; processBlock calls
    // applyParameterRequests() at the start of its next block, on the audio
    // thread that owns the voices.
    static constexpr uint32_t kRequestReset = 1;
    static constexpr uint32_t kRequestReleaseAll = 2;
    static constexpr uint32_t kRequestClearFilterState = 4;
    std::atomic<uint32_t> parameterRequests { 0 };
    void applyParameterRequests();
    // Called by the processor on the audio thread before it hands the
    // block's MIDI to the engine, so that a change made before those notes
    // (a program's "Mono Mode" releasing all keys) acts before them, not on
    // them. Keeps to the loading hand-over as processBlock does.
    void applyRequestsBeforeMidi();
    // The per-sample factor of the glide offset for a glide value v (0..1).
    static float glideFactorFor(float v, double rate);
    // [notes]
    // [voice rendering]
    struct VoiceChunk;                   // values every voice of a chunk shares
    struct VoiceWork;                    // one voice between preparation and mix
    static constexpr int kVoiceBatch = 16;  // voices whose filters run side by side
    void renderVoice(Voice& voice, const VoiceChunk& chunk, float** main, float** dry);
    void prepareVoice(Voice& voice, const VoiceChunk& chunk, VoiceWork& work);
    void finishVoices(VoiceWork* work, int voiceCount, const VoiceChunk& chunk, float** main, float** dry);
    void mixVoice(VoiceWork& work, int count, float** main, float** dry);
    void playZone(Voice& voice, float* frames, int count, double ratio);
    void playRexLoop(Voice& voice, float* frames, int count, double ratio, int sliceCount);
    // [lfo]
    // One voice's LFO readings for one chunk, taken from the phases at the
    // chunk's start. value[] already carries the fade-in factor, so it is the
    // matrix source "LFO n" as it stands.
    struct LfoChunk
    {
        float value[3];
        uint32_t increment[3];           // phase step per sample for this chunk
    };
    // First thing in a voice's chunk: reads its three LFOs at their phases
    // (sample-and-hold draws and smooths here) and takes the current
    // increments. Does not move the phases.
    void evaluateVoiceLfos(Voice& voice, int count, LfoChunk& lfo);
    // After the matrix and the rate update: phases += count x increments.
    void advanceVoiceLfos(Voice& voice, int count, const LfoChunk& lfo);
    // A free slot only keeps its LFO phases moving at the shared rates.
    void advanceFreeVoiceLfos(Voice& voice, int count);
    uint32_t lfoIncrement(int lfo) const;
    // The table the audio thread reads for LFO n (0..2). Tables are built
    // aside and published in one atomic step, so a reader never sees a
    // half-built cycle.
    const float* liveLfoTable(int lfo) const;
    float lfoRateForValue(int lfo, float value) const;
    void updateLfoRate(int lfo, float value);
    void buildLfoTable(int lfo);
    void fillLfoTable(int lfo, float* table) const;
    float lfoTableSpare[3][kLfoTableSize] = {};
    std::atomic<int32_t> lfoTableFront[3] = {};   // 0: lfoTable[n], 1: lfoTableSpare[n]
    std::atomic<int32_t> lfoBuildBusy[3] = {};
    std::atomic<int32_t> lfoBuildPending[3] = {};
    // [modulation]
    // Working values of one voice for one chunk, filled by modulateVoice from
    // the engine settings and changed by the modulation slots.
    struct VoiceModulation
    {
        int32_t pitchSum;                // 1/128 semitone
        float volumeSum;
        float panSum;
        float cutoffOffset;
        float envAmountOffset;
        float wet;                       // share of the main pair, clamp 0..1 at use
        float level;                     // 0.2 x region gain x the "Level (dB)" factors
        float keyTrack;
        int32_t holdSamples;             // amplitude hold, samples of voice age
        float ampAttack, ampDecay, ampSustain, ampRelease;
        float filterAttack, filterDecay, filterSustain, filterRelease;
        float modAttack, modDecay, modSustain, modRelease;
        float lfoRateValue[3];
        uint8_t lfoRateModulated;        // a slot targets an LFO rate
        uint8_t readsModEnv;             // a slot reads "Mod Env": run the mod envelope
    };
    // Initialises the working values and runs the slots for one voice and
    // chunk. May set the voice's LFO phases (first chunk only)
    // and start its modulation envelope. blockOffset indexes the arpeggiator's
    // per-sample values.
    void modulateVoice(Voice& voice, const LfoChunk& lfo, int blockOffset, VoiceModulation& mod);
    // After modulateVoice: when a slot targets an LFO rate, sets the three
    // rates from the voice's values and gives the voice the new increments.
    void applyVoiceLfoRates(const VoiceModulation& mod, LfoChunk& lfo);
    // The value of a per-voice source; false when the slot contributes nothing.
    bool voiceSourceValue(const Voice& voice, const LfoChunk& lfo, int source, int blockOffset,
                          double& x, bool& unipolar) const;
    // [arpeggiator]
    // Queues note-offs for every note the arpeggiator left sounding. The frame
    // calls it in every block in which the arpeggiator is off; runArpeggiator
    // calls it when the mode or the step count changes.
    void releaseArpNotes();
    void runArpTick(uint32_t tick);
    int lowestArpKey() const;
    bool anyArpKeyHeld() const;
    // The tick tables are built aside and published in one atomic step:
    // buffer 0 is arpTickKeys/arpTickVelocities, buffer 1 the spare pair.
    float arpTickSpare[2][1024] = {};              // [keys, velocities][tick]
    std::atomic<int32_t> arpTickFront { 0 };
    std::atomic<int32_t> arpBuildBusy { 0 };
    std::atomic<int32_t> arpBuildPending { 0 };
    uint8_t arpSounding[128] = {};                 // notes the arpeggiator started and has not ended
    int32_t arpSeenMode = -1, arpSeenSteps = -1;
    int32_t arpBlockFirstEvent = 0;                // first event the arpeggiator queued in this block
    // [drive and eq]
    // [instruments]
    // Serialises program swaps, imports, chunk and file work with each other;
    // the audio thread never takes it.
    std::mutex instrumentLock;
    int32_t regionCapacity = 0;          // Regions allocated at `regions` (>= regionCount)
};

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
// * pitchBend, modWheelTarget, bendRangeUp/Down and noteOnSeen are single
//   values written by the processor or the editor and read by the audio
//   thread; arpStep, modWheel and the bank are read by the editor.
// * Loading hand-over: a thread that frees or replaces sample data (program
//   swap, instrument import) sets `loading`, then waits until `renderBusy`
//   reads 0 (sleeping 1 ms between reads) before touching `regions`; it
//   clears `loading` when the new data is in place. processBlock() raises
//   `renderBusy` before it reads `loading`, and a block that sees `loading`
//   outputs silence without touching the zones. Both are sequentially
//   consistent atomics, so the loader and the block can never both proceed.
//   Only one loader runs at a time: the processor serialises swaps and
//   imports with a mutex the audio thread never takes.
// * The chunk, file and import operations (declared below, implemented by the
//   processor) run on the host's state thread or the message thread.

#include "Module.h"
#include "Patch.h"
#include "Region.h"
#include "Voice.h"

#include <atomic>
#include <cstdint>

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

class Vorn : public Module
{
public:
    Vorn();
    ~Vorn() override;

    // ---- frame (Vorn.cpp) ----
    void setSampleRate(float rate);
    void processBlock(float* left, float* right, int numSamples, float tempo);
    void reset();
    void resetForProgram();
    void applyOutputGain(int numSamples, float** pair);
    void buildTables(float rate);

    // ---- parameters (Parameters.cpp) ----
    void setParameter(int index, float value);

    // ---- notes and voices (Notes.cpp, VoiceRender.cpp, Filter.cpp) ----
    void startNote(int note, int velocity);
    void noteOn(int note, int velocity);
    void noteOff(int note, int velocity);
    void handleMonoNote(int on, int note, int velocity);
    void releaseAll();
    void renderVoices(int count, float** main, float** dry, int chunkStart);
    double getSliceLength(int sliceIndex) const;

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

    // ---- programs, state, files, instruments (processor side) ----
    void selectProgram(int program);
    void storeLiveValues();
    int getStateChunk(bool single);
    bool setStateChunk(const void* data, int size);
    int loadSavePatchFile(const char* path, bool save, bool bank);
    void importInstrument(const char* path);
    bool loadInstrument(const char* folder, const char* file);
    void freeRegions();

    // ---- members, in the order of the engine's data model ----
    int32_t polyphony = 12;
    int32_t currentPatch = 0;
    double modWheelTarget = 0.0;
    double modWheel = 0.0;
    double pitchBend = 0.0;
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
    uint8_t noteOnSeen = 0;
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
    // [notes]
    // [voice rendering]
    // [lfo]
    // [modulation]
    // [arpeggiator]
    // [drive and eq]
    // [instruments]
};

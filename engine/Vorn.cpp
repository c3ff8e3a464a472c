// Engine frame (placeholder until it lands).
#include "Vorn.h"
#include "Effects.h"

Vorn::Vorn()
{
    voices = new Voice[kVoiceSlots]();
    bank = new Patch[kBankSize]();
    dryLeft = new float[2 * kMaxBlock]();
    dryRight = new float[2 * kMaxBlock]();
    arpNoteBuffer = new float[kMaxBlock]();
    arpVelBuffer = new float[kMaxBlock]();
    arpTickKeys = new float[1024]();
    arpTickVelocities = new float[1024]();
    envFactorTable = new float[kEnvTableSize]();
    envRampTable = new float[kEnvTableSize]();
    for (auto& t : lfoTable)
        t = new float[kLfoTableSize]();
    pitchRatioTable = new float[kPitchRatioTableSize]();
    tanHalfPitchTable = new float[kTanHalfPitchTableSize]();
    lfoNoiseShape = new float[kLfoTableSize]();
    chunkBuffer = new uint8_t[kChunkBufferSize]();
    phaser = new FxVintagePhaser();
    delay = new FxDelay();
    reverb = new FxReverb();
    Module::setSampleRate(5000.0f);
}

Vorn::~Vorn()
{
    delete phaser;
    delete delay;
    delete reverb;
    delete[] voices;
    delete[] bank;
    delete[] dryLeft;
    delete[] dryRight;
    delete[] arpNoteBuffer;
    delete[] arpVelBuffer;
    delete[] arpTickKeys;
    delete[] arpTickVelocities;
    delete[] envFactorTable;
    delete[] envRampTable;
    for (auto& t : lfoTable)
        delete[] t;
    delete[] pitchRatioTable;
    delete[] tanHalfPitchTable;
    delete[] lfoNoiseShape;
    delete[] chunkBuffer;
}

void Vorn::setSampleRate(float rate) { Module::setSampleRate(rate); }
void Vorn::processBlock(float* left, float* right, int n, float t)
{
    tempo = t;
    for (int i = 0; i < n; ++i)
        left[i] = right[i] = 0.0f;
    eventCount = 0;
}
void Vorn::reset() {}
void Vorn::resetForProgram() {}
void Vorn::applyOutputGain(int, float**) {}
void Vorn::buildTables(float) {}

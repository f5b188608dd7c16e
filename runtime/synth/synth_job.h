// What both synthesiser workers take: a job (text, voice settings, the target
// its output goes into, the queue it keeps its order in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "speech_text.h"

namespace runtime {

// The synthesiser a voice belongs to.
enum class SynthEngine { Espeak, Festival };

// Voice parameters in espeak-ng's units, clamped to what it supports.
struct SynthSettings {
    std::string Voice; // identifier; empty for the default voice
    int Rate = 175;    // words per minute, 80..450
    int Volume = 100;  // 0..200, 100 = normal
    int Pitch = 50;    // base pitch 0..100
    // Whose voice it is; a Festival voice is named by its Festival name.
    SynthEngine Engine = SynthEngine::Espeak;
};

constexpr int EspeakRateMin = 80;
constexpr int EspeakRateDefault = 175;
constexpr int EspeakRateMax = 450;

// What a job's output goes into; called on the worker thread only.
class SynthTarget {
public:
    virtual ~SynthTarget() = default;
    // Asked before and during synthesis: true ends the job at once.
    virtual bool Cancelled() = 0;
    // Before the first sample of the job.
    virtual void Begin() = 0;
    // Samples in order; false ends the job.
    virtual bool Samples(const int16_t *Data, size_t Count) = 0;
    // A word begins at sample Sample of the job (counted from its first
    // sample) and covers [Pos, Pos + Len) of the caller's text.
    virtual void Word(uint64_t Sample, uint32_t Pos, uint32_t Len) = 0;
    // After the last sample: Samples samples in all; Completed false when cancelled.
    virtual void Finish(uint64_t Samples, bool Completed) = 0;
};

struct SynthJob {
    std::unique_ptr<SpeechText> Text;
    SynthSettings Settings;
    std::shared_ptr<SynthTarget> Target;
    // Jobs with the same Queue run one after another in submission order.
    const void *Queue = nullptr;
    // The text is taken up again inside a reading being heard (a change of
    // speed): its first sound is wanted at once, not after a whole sentence.
    bool Resumed = false;
};

// The one worker of type W in the process (synth_lanes.h).
template <typename W> W &ProcessWorker();

} // namespace runtime

// The one thread that owns espeak-ng.
//
// espeak-ng is a process-wide singleton that must be initialised once, so
// every call into it is made by this worker, which takes synthesis jobs from
// a queue. Jobs of one queue (one voice object) run in order; jobs of
// different queues take turns piece by piece. Synthesis writes into its
// target, which may block when its sound buffer is full: memory stays bounded
// whatever the length of the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "speech_text.h"

namespace runtime {

// One espeak-ng voice as the data lists it.
struct EspeakVoice {
    std::string Name;       // e.g. "Italian", "English (Great Britain)"
    std::string Identifier; // e.g. "roa/it"; unique, selects the voice
    std::string Language;   // first language code, e.g. "it", "en-gb"
    int Gender = 0;         // espeak-ng coding: 0 none, 1 male, 2 female
    int Age = 0;
};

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
};

class EspeakWorker {
public:
    // The worker, started (and espeak-ng initialised) on first use. It is
    // stopped and joined when the process exits.
    static EspeakWorker &Instance();

    // True when espeak-ng initialised; without it every job finishes at once, silent.
    bool Ready();
    // Every voice of the data, in espeak-ng's order (fixed for the process).
    const std::vector<EspeakVoice> &Voices();
    void Submit(SynthJob Job);

    // Ends the current job, drops every queued one and joins the thread.
    void Shutdown();
    // True once shutdown began: targets blocked on a full sound buffer give up.
    static bool Aborting();

    EspeakWorker(const EspeakWorker &) = delete;
    EspeakWorker &operator=(const EspeakWorker &) = delete;

    struct State;

private:
    EspeakWorker();
    ~EspeakWorker() = delete; // lives until the process exits
    State *FState;
};

} // namespace runtime

// The one thread that owns espeak-ng.
//
// espeak-ng is a process-wide singleton that must be initialised once, so
// every call into it is made by this worker, which takes synthesis jobs from
// a queue. Jobs of one queue (one voice object) run in order; jobs of
// different queues take turns piece by piece. Synthesis writes into its
// target, which may block when its sound buffer is full: memory stays bounded
// whatever the length of the text.
#pragma once

#include <string>
#include <vector>

#include "synth_job.h"

namespace runtime {

// One espeak-ng voice as the data lists it.
struct EspeakVoice {
    std::string Name;       // e.g. "Italian", "English (Great Britain)"
    std::string Identifier; // e.g. "roa/it"; unique, selects the voice
    std::string Language;   // first language code, e.g. "it", "en-gb"
    int Gender = 0;         // espeak-ng coding: 0 none, 1 male, 2 female
    int Age = 0;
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
    friend EspeakWorker &ProcessWorker<EspeakWorker>();
    EspeakWorker();
    ~EspeakWorker() = delete; // lives until the process exits
    State *FState;
};

} // namespace runtime

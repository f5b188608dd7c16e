// The one thread that owns Festival.
//
// Festival is a process-wide Scheme interpreter whose garbage collector scans
// the stack of the thread that initialised it, so one worker thread
// initialises it (on first use) and makes every call into it, taking
// synthesis jobs from a queue like the espeak-ng worker: the same SynthJob,
// the same SynthTarget, the same per-queue order and turns.
//
// A job's text is read piece by piece (SpeechText) and handed to Festival one
// sentence at a time, so the first sound of a long page comes as soon as for
// one sentence, and a cancelled target stops the job within one sentence's
// synthesis. Word positions come from the utterance: a token's word starts
// where the segments of its first word start, and the token is found again in
// the caller's text, so every position is in the caller's units (UTF-16 code
// units or bytes, whatever the SpeechText maps to). Words that Festival makes
// of one token ("1943", "3,5", "km") give one position, the token's.
//
// Festival's voices speak at their own rate (16 kHz for the diphone voices).
// A job asks for the rate it wants: the samples are converted with
// libsamplerate and every word's sample index is given at that rate, or,
// with 0, the voice's own samples go through untouched.
//
// Without Festival (its library data missing) the worker is not Ready and
// every job finishes at once, silent; a voice that is not installed makes its
// jobs begin and end at once, not completed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio.h"
#include "synth_job.h"

namespace runtime {

struct FestivalVoice {
    std::string Name;        // Festival's own name, selects the voice: "lp_diphone"
    std::string Language;    // language tag: "it", "en-us"; empty when Festival does not say
    int Gender = 0;          // 0 unknown, 1 female, 2 male (the SAPI coding)
    std::string Description; // what the voice is: "Festival Italian female (lp_diphone)"
};

// Festival's heap, in cells (about 32 bytes each, all touched at start).
// Festival's own default of ten million costs a third of a gigabyte; the
// longest sentence handed over (FestivalSentenceMax) needs less than a million.
constexpr int FestivalHeapCells = 1500000;

class FestivalWorker {
public:
    // The worker, started on first use; its thread initialises Festival. It
    // is stopped and joined when the process exits.
    static FestivalWorker &Instance();

    // The voices Festival's data declares, read from its files without
    // starting Festival (listing voices costs nothing; Festival starts when
    // one speaks), in the order of their folders.
    static const std::vector<FestivalVoice> &Installed();

    // True when Festival initialised.
    bool Ready();
    // Every installed voice, in Festival's order (fixed for the process).
    const std::vector<FestivalVoice> &Voices();
    // The samples per second Voice produces (the voice is loaded if it was not
    // yet); 0 when it is not installed or does not load.
    int NativeRate(const std::string &Voice);

    // Queues a job. Settings are in espeak-ng's units, applied through
    // Festival's own controls: Rate (words per minute, 175 normal) as the
    // duration stretch, Pitch (0..100, 50 normal; the piece's SAPI pitch on
    // top) as a factor on the intonation targets, Volume (100 normal, up to
    // 200) as the wave's scale. OutputRate: the samples per second the target
    // receives, 0 for the voice's own.
    void Submit(SynthJob Job, int OutputRate = SpeechSampleRate);
    // A new rate for the job of Queue being spoken and the ones queued behind
    // it, from their next sentence on.
    void SetRate(const void *Queue, int Rate);

    // The thread that makes every call into Festival.
    std::thread::id Owner();
    // Sentences handed to Festival so far in this process (for measurements
    // and tests: how much was synthesised before something happened).
    uint64_t Sentences();
    // Of those, the ones Festival failed on (after which it was given the
    // sentence's letters alone); none is expected for any text.
    uint64_t FailedSentences();
    // Ends the current job, drops every queued one and joins the thread.
    void Shutdown();
    // True once shutdown began: targets blocked on a full sound buffer give up.
    static bool Aborting();

    FestivalWorker(const FestivalWorker &) = delete;
    FestivalWorker &operator=(const FestivalWorker &) = delete;

    struct State;

private:
    friend FestivalWorker &ProcessWorker<FestivalWorker>();
    FestivalWorker();
    ~FestivalWorker() = delete; // lives until the process exits
    State *FState;
};

} // namespace runtime

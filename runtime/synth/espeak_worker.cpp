#include "espeak_worker.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>

#include "audio.h"
#include "scan_text.h"
#include "synth_lanes.h"
#include "word_start.h"

namespace runtime {

namespace {

// Samples per synthesiser callback, in milliseconds of sound.
constexpr int CallbackMs = 50;

// The job being synthesised, seen from espeak-ng's callback.
struct Running {
    SynthJob *Job = nullptr;
    const SpeechChunk *Chunk = nullptr;
    uint64_t ChunkBase = 0; // samples of the job before this chunk
    uint64_t Produced = 0;  // samples of the job so far
    bool Stopped = false;
    size_t LastWord = NoWordStart; // where the last word reported begins in the chunk
};

struct Queued {
    SynthJob Job;
};

} // namespace

// A lane's progress is the samples its front job has produced.
struct EspeakWorker::State : SynthLanes<Queued, uint64_t> {
    bool Ready = false;
    std::vector<EspeakVoice> Voices;

    // Touched only by the worker thread.
    Running Current;
    SpeechChunk Piece;                 // the piece being synthesised, its buffers kept from one to the next
    std::string AppliedVoice = "\x01"; // nothing applied yet

    void Run();
    void Initialise();
    // One piece of the lane's front job (or its end). True when the job is over.
    bool Step(Lane &L, Queued &Q);
    void SynthesiseChunk(Lane &L, const SpeechChunk &Chunk);
    void Apply(const SynthSettings &S, const SpeechChunk &Chunk);
    void Silence(uint64_t Samples);
    static int Callback(short *Wav, int Count, espeak_EVENT *Events);
};

namespace {
EspeakWorker::State *GActive = nullptr; // for the synthesiser's callback
std::atomic<bool> GAbort{false};
} // namespace

EspeakWorker::EspeakWorker() : FState(new State) {}

EspeakWorker &EspeakWorker::Instance()
{
    return ProcessWorker<EspeakWorker>();
}

void EspeakWorker::State::Initialise()
{
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, CallbackMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    std::vector<EspeakVoice> voices;
    bool ready = rate == SpeechSampleRate;
    if (ready) {
        espeak_SetSynthCallback(Callback);
        if (const espeak_VOICE **list = espeak_ListVoices(nullptr)) {
            for (; *list; ++list) {
                const espeak_VOICE *v = *list;
                EspeakVoice voice;
                voice.Name = v->name ? v->name : "";
                voice.Identifier = v->identifier ? v->identifier : "";
                // languages: a priority byte, a zero-terminated name, ... , a final zero.
                if (v->languages && v->languages[0] != 0)
                    voice.Language = v->languages + 1;
                voice.Gender = v->gender;
                voice.Age = v->age;
                if (!voice.Name.empty() && !voice.Identifier.empty())
                    voices.push_back(std::move(voice));
            }
        }
    }
    std::lock_guard lock(Lock);
    Ready = ready;
    Voices = std::move(voices);
    Started = true;
    Initialised.notify_all();
}

void EspeakWorker::State::Run()
{
    GActive = this;
    Initialise();
    Serve([this](Lane &L, Queued &Q) { return Step(L, Q); }, [](uint64_t Produced) { return Produced; });
    if (Ready)
        espeak_Terminate();
    GActive = nullptr;
}

bool EspeakWorker::State::Step(Lane &L, Queued &Q)
{
    SynthJob &job = Q.Job;
    bool finished = false;
    bool completed = false;
    if (job.Target->Cancelled() || GAbort) {
        finished = true;
    } else {
        if (!L.Begun) {
            L.Begun = true;
            L.Progress = 0;
            job.Target->Begin();
        }
        Piece.PauseAfter = 0; // only scan pieces set it
        if (job.Text && Ready && job.Text->Next(Piece)) {
            Current = Running{&job, &Piece, L.Progress, L.Progress, false};
            SynthesiseChunk(L, Piece);
            L.Progress = Current.Produced;
            if (Current.Stopped || job.Target->Cancelled())
                finished = true;
            else if (Piece.Last)
                finished = completed = true;
            Current = Running{};
        } else {
            finished = completed = true;
        }
    }
    if (finished && L.Begun)
        job.Target->Finish(L.Progress, completed && !job.Target->Cancelled());
    else if (finished)
        job.Target->Finish(0, false);
    return finished;
}

void EspeakWorker::State::Apply(const SynthSettings &S, const SpeechChunk &Chunk)
{
    if (S.Voice != AppliedVoice) {
        // By name first: selecting by file skips the voice's defaults (its
        // speaking rate among them) that selection by name applies.
        if (S.Voice.empty() ||
            (espeak_SetVoiceByName(S.Voice.c_str()) != EE_OK && espeak_SetVoiceByFile(S.Voice.c_str()) != EE_OK))
            espeak_SetVoiceByName("en");
        AppliedVoice = S.Voice;
    }
    // espeak-ng does not clamp: what it does not support has to be kept from it.
    espeak_SetParameter(espeakRATE, std::clamp(S.Rate, EspeakRateMin, EspeakRateMax), 0);
    espeak_SetParameter(espeakVOLUME, std::clamp(S.Volume, 0, 200), 0);
    int pitch = Chunk.PitchAbsolute ? 50 + Chunk.Pitch * 5 : S.Pitch + Chunk.Pitch * 5;
    espeak_SetParameter(espeakPITCH, std::clamp(pitch, 0, 100), 0);
}

void EspeakWorker::State::SynthesiseChunk(Lane &L, const SpeechChunk &Chunk)
{
    Apply(L.Jobs.front().Job.Settings, Chunk);
    unsigned flags = espeakCHARS_UTF8;
    // Between pieces the sentence pause stays as it would within one text,
    // unless the piece brings a pause of its own.
    if (!Chunk.Last && Chunk.PauseAfter == 0)
        flags |= espeakENDPAUSE;
    unsigned id = 0;
    espeak_Synth(Chunk.Utf8.c_str(), Chunk.Utf8.size() + 1, 0, POS_CHARACTER, 0, flags, &id, nullptr);
    if (Chunk.PauseAfter > 0 && !Current.Stopped)
        Silence(ScanPauseSamples(Chunk.PauseAfter, L.Jobs.front().Job.Settings.Rate));
}

// Silence into the job's target, in the callback's block size, stopping as
// soon as the target is cancelled.
void EspeakWorker::State::Silence(uint64_t Samples)
{
    SynthTarget &target = *Current.Job->Target;
    static const std::vector<int16_t> zeros(SpeechSampleRate * CallbackMs / 1000, 0);
    while (Samples > 0) {
        if (GAbort || target.Cancelled()) {
            Current.Stopped = true;
            return;
        }
        const size_t count = static_cast<size_t>(std::min<uint64_t>(Samples, zeros.size()));
        if (!target.Samples(zeros.data(), count)) {
            Current.Stopped = true;
            return;
        }
        Current.Produced += count;
        Samples -= count;
    }
}

int EspeakWorker::State::Callback(short *Wav, int Count, espeak_EVENT *Events)
{
    State *self = GActive;
    if (!self || !Events)
        return 1;
    Running *run = &self->Current;
    if (!run->Job)
        return 1;
    SynthTarget &target = *run->Job->Target;
    if (GAbort || target.Cancelled()) {
        run->Stopped = true;
        return 1;
    }
    const SpeechChunk &chunk = *run->Chunk;
    for (espeak_EVENT *e = Events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        // Every word counts, whatever its length: espeak-ng gives a word
        // before a closing guillemet ("guerra»") the length 0.
        if (e->type != espeakEVENT_WORD || e->text_position <= 0)
            continue;
        const size_t start = WordStartAt(chunk.Text, static_cast<size_t>(e->text_position - 1));
        // At the end of a clause espeak-ng may report a blank before a word it
        // has read already: the words only go forward.
        if (start == NoWordStart || (run->LastWord != NoWordStart && start <= run->LastWord))
            continue;
        run->LastWord = start;
        const size_t end = WordEndFrom(chunk.Text, start);
        const uint32_t pos = chunk.Begin[start];
        target.Word(run->ChunkBase + static_cast<uint64_t>(std::max(0, e->sample)), pos, chunk.End[end - 1] - pos);
    }
    if (Wav && Count > 0) {
        if (!target.Samples(reinterpret_cast<const int16_t *>(Wav), static_cast<size_t>(Count))) {
            run->Stopped = true;
            return 1;
        }
        run->Produced += static_cast<uint64_t>(Count);
    }
    return 0;
}

bool EspeakWorker::Aborting()
{
    return GAbort;
}

bool EspeakWorker::Ready()
{
    const auto lock = FState->AfterStart();
    return FState->Ready;
}

const std::vector<EspeakVoice> &EspeakWorker::Voices()
{
    const auto lock = FState->AfterStart();
    return FState->Voices;
}

void EspeakWorker::Submit(SynthJob Job)
{
    FState->Submit(Queued{std::move(Job)});
}

void EspeakWorker::Shutdown()
{
    FState->Stop(GAbort);
}

} // namespace runtime

// Measurements of the Festival worker; bench/festival/run.sh runs them and
// compares the rendering with Festival's own text2wave in the same run.
//
//   festival_bench text BYTES FILE   writes BYTES of generated Italian text (UTF-8)
//   festival_bench startup [RUNS]    Submit to first samples: one sentence and 50 KB
//   festival_bench render FILE OUT   renders FILE into the wave file OUT at the voice's rate
//
// Each prints "key value" lines for the script. The voice is lp_diphone
// unless QUELVOX_FESTIVAL_VOICE names another.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "festival_worker.h"
#include "speech_text.h"

using Clock = std::chrono::steady_clock;

namespace {

// Times the Festival worker from the outside: how soon its first samples arrive and how long a
// full rendering takes. Startup and Render both go through Run, which puts a Target into a job,
// submits it to the shared worker and blocks until the Target hears that the job has finished. For
// start times the Target notes when the first samples came and asks for the job to stop; for a
// rendering it collects the sound, which Render then writes out as a wave file.
std::string VoiceName()
{
    const char *v = std::getenv("QUELVOX_FESTIVAL_VOICE");
    return v && *v ? v : "lp_diphone";
}

// Plain Italian sentences from a small vocabulary, always the same for a size.
std::string ItalianText(size_t Bytes)
{
    static const char *subjects[] = {"La maestra",      "Il ragazzo",        "Una studentessa", "Il nonno",
                                     "La citt\xc3\xa0", "Il gatto di Lucia", "Quel libro",      "La squadra",
                                     "Mio fratello",    "Questa lezione"};
    static const char *verbs[] = {"legge",   "racconta", "porta",  "cerca",   "guarda",
                                  "prepara", "ascolta",  "scrive", "ricorda", "spiega"};
    static const char *objects[] = {"una storia lunga",        "il quaderno verde",          "la lettera di ieri",
                                    "un caff\xc3\xa8 caldo",   "la strada pi\xc3\xb9 breve", "tre parole nuove",
                                    "il giornale del mattino", "una canzone allegra",        "la lezione di storia",
                                    "un regalo speciale"};
    static const char *tails[] = {
        "prima di cena",        "con molta calma",   "perch\xc3\xa9 \xc3\xa8 gi\xc3\xa0 tardi",
        "durante la pausa",     "senza dire niente", "per\xc3\xb2 non lo trova",
        "sotto la pioggia",     "vicino al mare",    "cos\xc3\xac tutti capiscono",
        "all'universit\xc3\xa0"};
    uint32_t seed = 12345;
    // The product wraps at 32 bits, and the upper half is used because the low bits of such a
    // generator repeat quickly. From seed 12345 one step gives 3554416254, whose upper half is
    // 54236, so next(10) returns 6.
    auto next = [&seed](uint32_t N) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % N;
    };
    std::string text;
    while (text.size() < Bytes) {
        text += std::string(subjects[next(10)]) + " " + verbs[next(10)] + " " + objects[next(10)] + " " +
                tails[next(10)] + (next(5) == 0 ? "? " : ". ");
        if (next(8) == 0)
            text += "\n";
    }
    // The loop leaves at least Bytes bytes, so text[end] is a real byte or the string's
    // terminating zero. A cut inside a letter goes back to the letter's first byte: if end falls
    // on the A8 of C3 A8, it moves to the C3 and the letter is left out.
    size_t end = std::min(Bytes, text.size());
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Waits for the first samples (and then ends the job) or keeps every sample.
class Target : public runtime::SynthTarget {
public:
    explicit Target(bool StopAtFirst) : FStopAtFirst(StopAtFirst) {}
    // A default time_point stands for "no samples yet", so a stopping Target reports cancelled
    // from its first block on, and a collecting one never does.
    bool Cancelled() override { return FStopAtFirst && FFirst != Clock::time_point{}; }
    void Begin() override {}
    bool Samples(const int16_t *Data, size_t Count) override
    {
        if (FFirst == Clock::time_point{})
            FFirst = Clock::now();
        if (!FStopAtFirst)
            FSamples.insert(FSamples.end(), Data, Data + Count);
        return !Cancelled();
    }
    void Word(uint64_t, uint32_t, uint32_t) override {}
    void Finish(uint64_t, bool Completed) override
    {
        std::lock_guard lock(FLock);
        FDone = true;
        FCompleted = Completed;
        FDoneCv.notify_all();
    }
    bool Wait()
    {
        std::unique_lock lock(FLock);
        // The condition is checked before sleeping, so a Finish that came earlier is not missed
        // and a spurious wake-up goes back to waiting. There is no timeout: without a call to
        // Finish this blocks for good.
        FDoneCv.wait(lock, [&] { return FDone; });
        return FCompleted;
    }
    Clock::time_point First() const { return FFirst; }
    const std::vector<int16_t> &Sound() const { return FSamples; }

private:
    const bool FStopAtFirst;
    // Neither this nor FSamples is guarded by FLock. Run hands the Target out only after Wait, and
    // the lock passing from Finish to Wait makes what was written before Finish visible to the
    // caller.
    Clock::time_point FFirst{};
    std::vector<int16_t> FSamples;
    std::mutex FLock;
    std::condition_variable FDoneCv;
    bool FDone = false;
    bool FCompleted = false;
};

std::shared_ptr<Target> Run(const std::string &Text, bool StopAtFirst, int OutputRate, Clock::time_point &Start)
{
    auto target = std::make_shared<Target>(StopAtFirst);
    runtime::SynthJob job;
    job.Text = runtime::MakeBytesSpeechText(Text);
    job.Settings.Voice = VoiceName();
    job.Target = target;
    Start = Clock::now();
    runtime::FestivalWorker::Instance().Submit(std::move(job), OutputRate);
    target->Wait();
    return target;
}

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

int Startup(int Runs)
{
    auto &worker = runtime::FestivalWorker::Instance();
    if (worker.NativeRate(VoiceName()) <= 0) {
        std::fprintf(stderr, "voice %s is not available\n", VoiceName().c_str());
        return 1;
    }
    const std::string page = ItalianText(50 * 1024);
    // The + 1 keeps the full stop and drops the space. Questions end in "? ", so any that come
    // before the first full stop are included.
    const std::string sentence = page.substr(0, page.find(". ") + 1);
    std::vector<double> one;
    std::vector<double> whole;
    for (int i = 0; i < Runs; ++i) {
        // Interleaved, so that both see the same machine.
        Clock::time_point start;
        // Both runs store into the same start, so each difference must be taken before the next
        // Run.
        auto a = Run(sentence, true, runtime::SpeechSampleRate, start);
        one.push_back(std::chrono::duration<double, std::milli>(a->First() - start).count());
        auto b = Run(page, true, runtime::SpeechSampleRate, start);
        whole.push_back(std::chrono::duration<double, std::milli>(b->First() - start).count());
    }
    const double s = Median(one);
    const double w = Median(whole);
    std::printf("start_sentence_ms %.2f\nstart_50k_ms %.2f\nstart_ratio %.3f\n", s, w, s > 0 ? w / s : 0);
    return 0;
}

void Put32(std::ofstream &Out, uint32_t V)
{
    // Shifting puts the low byte first whatever the host's byte order, as the wave format wants:
    // 22050 is 0x5622 and becomes 22 56 00 00.
    const char b[4] = {char(V), char(V >> 8), char(V >> 16), char(V >> 24)};
    Out.write(b, 4);
}

void Put16(std::ofstream &Out, uint16_t V)
{
    const char b[2] = {char(V), char(V >> 8)};
    Out.write(b, 2);
}

int Render(const char *In, const char *OutPath)
{
    std::ifstream in(In, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = Clock::now();
    Clock::time_point submitted;
    // The job gets 0 as its output rate while the header takes NativeRate; the two must agree, or
    // the file plays at the wrong speed.
    auto target = Run(text, false, 0, submitted);
    const int rate = runtime::FestivalWorker::Instance().NativeRate(VoiceName());
    const auto &s = target->Sound();
    std::ofstream out(OutPath, std::ios::binary);
    const uint32_t bytes = static_cast<uint32_t>(s.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data header, then the sound. 16000 samples are 32000 bytes and give 32036.
    Put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, static_cast<uint32_t>(rate));
    Put32(out, static_cast<uint32_t>(rate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, bytes);
    out.write(reinterpret_cast<const char *>(s.data()), static_cast<std::streamsize>(bytes));
    std::printf("render_s %.3f\nrate %d\nfailed_sentences %llu\n",
                std::chrono::duration<double>(Clock::now() - start).count(), rate,
                static_cast<unsigned long long>(runtime::FestivalWorker::Instance().FailedSentences()));
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "text" && argc == 4) {
        std::ofstream(argv[3], std::ios::binary) << ItalianText(static_cast<size_t>(std::atol(argv[2])));
        return 0;
    }
    // atoi returns 0 for text that is not a number; the max turns that into one run, so the
    // medians have a value.
    if (what == "startup")
        return Startup(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    if (what == "render" && argc == 4)
        return Render(argv[2], argv[3]);
    std::fprintf(stderr, "usage: festival_bench text BYTES FILE | startup [RUNS] | render FILE OUT\n");
    return 2;
}

// Measurements of the speech engines; bench/engines/run.sh runs them and
// compares them with espeak-ng's own command line in the same run.
//
//   engines_bench text BYTES FILE    writes BYTES of generated Italian text
//   engines_bench timing COUNT [scan] word events: how late after their sample is heard
//                                    (scan: read syllable by syllable, one event a syllable)
//   engines_bench end COUNT          the end of speech as an owner polling every 5 ms sees it:
//                                    ticks that still answered "speaking" after the last sample was heard
//   engines_bench startup            Speak to StartStream, one sentence and 50 KB
//   engines_bench memory SECONDS     peak memory while speaking 1 MB
//   engines_bench render FILE OUT    renders FILE into the wave file OUT, prints seconds
//   engines_bench ratechange COUNT   COUNT speed changes while long sentences are heard, one
//                                    step up or down every few words, as Ctrl+Up/Down do: the
//                                    silence each one left before the next word was heard
//
// Each prints "key value" lines for the script. ENGINES_BENCH_VOICE names the
// voice as the SAPI 5 back-end lists it (default "Italian"; e.g. "Festival
// Italian female (lp_diphone)").
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SapiWrap5.h"
#include "audio.h"
#include "encoding.h"
#include "messages.h"
#include "sapi5.h"
#include "scan_text.h"
#include "speech_channel.h"
#include "speech_text.h"
#include "syllables.h"

using Clock = std::chrono::steady_clock;

namespace {

// Plain Italian sentences from a small vocabulary, always the same for a size.
std::string ItalianText(size_t Bytes)
{
    static const char *subjects[] = {"La maestra",   "Il ragazzo",        "Una studentessa", "Il nonno",
                                     "La città",     "Il gatto di Lucia", "Quel libro",      "La squadra",
                                     "Mio fratello", "Questa lezione"};
    static const char *verbs[] = {"legge",   "racconta", "porta",  "cerca",   "guarda",
                                  "prepara", "ascolta",  "scrive", "ricorda", "spiega"};
    static const char *objects[] = {"una storia lunga",        "il quaderno verde",   "la lettera di ieri",
                                    "un caffè caldo",          "la strada più breve", "tre parole nuove",
                                    "il giornale del mattino", "una canzone allegra", "la lezione di storia",
                                    "un regalo speciale"};
    static const char *tails[] = {"prima di cena",        "con molta calma",   "perché è già tardi", "durante la pausa",
                                  "senza dire niente",    "però non lo trova", "sotto la pioggia",   "vicino al mare",
                                  "così tutti capiscono", "all'università"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t N) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % N;
    };
    std::string text;
    while (text.size() < Bytes) {
        std::string s =
            std::string(subjects[next(10)]) + " " + verbs[next(10)] + " " + objects[next(10)] + " " + tails[next(10)];
        s += next(5) == 0 ? "? " : ". ";
        text += s;
        if (next(8) == 0)
            text += "\n";
    }
    // Cut at a character boundary.
    size_t end = Bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    const size_t i = std::min(V.size() - 1, static_cast<size_t>(std::ceil(P * static_cast<double>(V.size())) - 1));
    return V[i];
}

long StatusKb(const char *Key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(Key, 0) == 0)
            return std::atol(line.c_str() + std::string(Key).size());
    return -1;
}

std::string VoiceName()
{
    const char *name = std::getenv("ENGINES_BENCH_VOICE");
    return name && *name ? name : "Italian";
}

// The settings that select the voice, as the SAPI 5 back-end would make them.
runtime::SynthSettings VoiceSettings()
{
    runtime::SynthSettings settings;
    for (const auto &token : runtime::sapi5::VoiceTokens()) {
        if (token->GetDescription(0) == VoiceName()) {
            settings.Voice = token->FVoice;
            settings.Engine = token->FEngine;
        }
    }
    return settings;
}

// Word events through the channel both SAPI layers use: at the moment the
// owner's handler runs, how far past the word's first sample has the sound
// device got?
int Timing(int Sentences, bool Scan)
{
    auto device = std::make_shared<runtime::AudioDevice>(runtime::AudioChoiceFromEnvironment());
    std::vector<double> late;
    bool ended = false;
    runtime::SpeechChannel channel([&](const runtime::SpeechEvent &E) {
        if (E.Kind == runtime::SpeechEvent::StreamEnd) {
            ended = true;
            return;
        }
        if (E.Kind != runtime::SpeechEvent::Word)
            return;
        runtime::AudioSink *sink = device->Opened();
        const double heard = static_cast<double>(sink->HeardPosition());
        late.push_back((heard - static_cast<double>(E.SinkPosition)) * 1000.0 / sink->ClockRate());
        if (std::getenv("ENGINES_BENCH_TRACE") && late.back() > 15)
            std::fprintf(stderr, "late word %zu at %llu: %.1f ms\n", late.size() - 1,
                         static_cast<unsigned long long>(E.SinkPosition), late.back());
    });
    const runtime::SynthSettings settings = VoiceSettings();
    const std::string text = ItalianText(static_cast<size_t>(Sentences) * 60);
    runtime::SpeechTextSource source = [&text](uint32_t From) { return runtime::MakeBytesSpeechText(text, From); };
    if (Scan) {
        std::shared_ptr<const syllables::TSyllabifier> italian = syllables::TSyllabifier::ForLocale("it");
        if (!italian) {
            std::fprintf(stderr, "no Italian hyphenation patterns (hyphen-it)\n");
            return 1;
        }
        source = [source, italian](uint32_t From) { return runtime::MakeScanSpeechText(source(From), italian); };
    }
    channel.Speak(source, settings, runtime::SpeechDestination{device, nullptr});
    while (!ended)
        platform::WaitForMessage(5);
    std::printf("sink %s\n", device->Opened()->Kind().c_str());
    std::printf("words %zu\n", late.size());
    double sum = 0;
    for (double l : late)
        sum += l;
    std::printf("late_mean_ms %.2f\n", late.empty() ? 0.0 : sum / static_cast<double>(late.size()));
    std::printf("late_p99_ms %.2f\n", Percentile(late, 0.99));
    std::printf("late_p95_ms %.2f\n", Percentile(late, 0.95));
    std::printf("late_max_ms %.2f\n", Percentile(late, 1.0));
    std::printf("late_over_15ms %zu\n",
                static_cast<size_t>(std::count_if(late.begin(), late.end(), [](double L) { return L > 15; })));
    return 0;
}

// Sentences spoken one at a time, each followed to its end by an owner that
// asks with a 1 ms status wait and then handles its messages for a 5 ms tick
// (as the reader does): how many ticks that began with the last sample heard
// still answered "speaking".
int End(int Count)
{
    auto device = std::make_shared<runtime::AudioDevice>(runtime::AudioChoiceFromEnvironment());
    uint64_t end = 0;
    bool ended = false;
    runtime::SpeechChannel channel([&](const runtime::SpeechEvent &E) {
        if (E.Kind == runtime::SpeechEvent::StreamEnd) {
            end = E.SinkPosition;
            ended = true;
        }
    });
    const runtime::SynthSettings settings = VoiceSettings();
    const auto heard = [&] { return device->Opened() != nullptr ? device->Opened()->HeardPosition() : 0; };
    std::vector<double> lateTicks;
    for (int i = 0; i < Count; ++i) {
        const std::string text = ItalianText(static_cast<size_t>(40 + i % 5 * 20));
        ended = false;
        channel.Speak([&text](uint32_t From) { return runtime::MakeBytesSpeechText(text, From); }, settings,
                      runtime::SpeechDestination{device, nullptr});
        std::vector<uint64_t> busyFrom; // where the sink stood at each tick that answered "speaking"
        for (;;) {
            const uint64_t before = heard();
            if (channel.WaitIdle(1))
                break;
            busyFrom.push_back(before);
            platform::WaitForMessage(5);
        }
        while (!ended)
            platform::WaitForMessage(5);
        lateTicks.push_back(
            static_cast<double>(std::count_if(busyFrom.begin(), busyFrom.end(), [&](uint64_t B) { return B >= end; })));
    }
    std::printf("sink %s\n", device->Opened() != nullptr ? device->Opened()->Kind().c_str() : "none");
    std::printf("ends %zu\n", lateTicks.size());
    std::printf("end_late_ticks_p95 %.0f\n", Percentile(lateTicks, 0.95));
    std::printf("end_late_ticks_max %.0f\n", Percentile(lateTicks, 1.0));
    return 0;
}

// Speak to StartStream through the SAPI 5 back-end, median of several runs.
int Startup()
{
    quelvox::TSpeechAPI5 api;
    if (!api.IsReady() || !api.SelectVoice(api.FindVoice(VoiceName())))
        return 1;
    const std::u16string sentence = platform::encoding::Utf8ToUtf16(ItalianText(80));
    const std::u16string big = platform::encoding::Utf8ToUtf16(ItalianText(50 * 1024));
    auto once = [&](const std::u16string &Text) {
        api.Stop();
        platform::ProcessMessages();
        quelvox::GSpeaking = 0;
        const auto t0 = Clock::now();
        api.SpeakWide(Text, false);
        while (quelvox::GSpeaking != 1)
            platform::WaitForMessage(1);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    once(sentence); // the voice's data is loaded once, before anything is timed
    // Interleaved, so that whatever else the machine does weighs on both alike.
    std::vector<double> ones, manys;
    for (int i = 0; i < 41; ++i) {
        ones.push_back(once(sentence));
        manys.push_back(once(big));
    }
    api.Stop();
    const double one = Percentile(ones, 0.5);
    const double many = Percentile(manys, 0.5);
    std::printf("start_sentence_ms %.3f\n", one);
    std::printf("start_50k_ms %.3f\n", many);
    std::printf("start_ratio %.3f\n", many / one);
    return 0;
}

int Memory(int Seconds)
{
    const std::string text = ItalianText(1024 * 1024);
    quelvox::TSpeechAPI5 api;
    if (!api.IsReady() || !api.SelectVoice(api.FindVoice(VoiceName())))
        return 1;
    api.Speak("Pronto.", false);
    api.WaitUntilDone();
    const long idle = StatusKb("VmRSS:");
    api.Speak(text, false);
    const auto end = Clock::now() + std::chrono::seconds(Seconds);
    long peak = idle;
    while (Clock::now() < end) {
        platform::WaitForMessage(50);
        peak = std::max(peak, StatusKb("VmRSS:"));
    }
    const bool speaking = api.IsSpeaking() != 0;
    api.Stop();
    std::printf("idle_kb %ld\n", idle);
    std::printf("peak_kb %ld\n", peak);
    std::printf("above_idle_mb %.2f\n", static_cast<double>(peak - idle) / 1024.0);
    std::printf("still_speaking %d\n", speaking ? 1 : 0);
    return 0;
}

int Render(const char *File, const char *Out)
{
    std::ifstream in(File, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    quelvox::TSpeechAPI5 api;
    if (!api.IsReady() || !api.SelectVoice(api.FindVoice(VoiceName())))
        return 1;
    const auto t0 = Clock::now();
    api.BeginFileOutput(Out);
    api.Speak(text, false);
    api.WaitUntilDone();
    api.EndFileOutput();
    std::printf("render_s %.4f\n", std::chrono::duration<double>(Clock::now() - t0).count());
    return 0;
}

// Long sentences (six clauses joined by ";" and ":", as in a page's lists),
// so that the sentence after a restart is as long as Festival is given at once.
std::string LongSentences(size_t Bytes)
{
    std::string text;
    std::string plain = ItalianText(Bytes * 3 + 400);
    size_t at = 0;
    while (text.size() < Bytes && at < plain.size()) {
        std::string sentence;
        for (int clause = 0; clause < 6 && at < plain.size(); ++clause) {
            size_t end = plain.find_first_of(".?", at);
            if (end == std::string::npos)
                end = plain.size();
            std::string part = plain.substr(at, end - at);
            at = end + 1;
            while (!part.empty() && (part.front() == ' ' || part.front() == '\n'))
                part.erase(part.begin());
            if (clause > 0 && !part.empty())
                part[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(part[0])));
            sentence += (clause == 0 ? "" : clause == 1 ? ": " : "; ") + part;
        }
        text += sentence + ". ";
    }
    return text;
}

// Speed changes through the channel both SAPI layers use, each while the
// last word of a long sentence is heard (the next sentence is then made anew
// from its start) or, every other one, in the middle of one. The text is read
// twice, without changes and with them: for each change, how much longer the
// wait from the word heard at the change to the next word was than without
// it (the larger of that word and the next, which may have gone out before
// the change), in seconds of sound (the wall clock times QUELVOX_NULL_SPEED).
struct TRateRun {
    std::vector<double> HeardMs;     // when each word was heard, by the wall clock
    std::vector<uint32_t> Positions; // where each word is in the text
    std::vector<size_t> ChangedAt;   // the word heard when each change was asked for
};

TRateRun RateRun(const std::string &Text, int Changes)
{
    auto device = std::make_shared<runtime::AudioDevice>(runtime::AudioChoiceFromEnvironment());
    TRateRun run;
    bool ended = false;
    runtime::SpeechChannel *speaking = nullptr;
    const int steps[] = {210, 175, 250, 175, 145, 120, 145, 175};
    const auto start = Clock::now();
    runtime::SpeechChannel channel([&](const runtime::SpeechEvent &E) {
        if (E.Kind == runtime::SpeechEvent::StreamEnd) {
            ended = true;
            return;
        }
        if (E.Kind != runtime::SpeechEvent::Word)
            return;
        run.HeardMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        run.Positions.push_back(E.Position);
        const size_t end = Text.find(' ', E.Position);
        const bool last = end != std::string::npos && end > 0 && Text[end - 1] == '.';
        const size_t heard = run.Positions.size();
        const bool wanted = run.ChangedAt.size() % 2 == 0 ? last : heard % 11 == 5;
        if (speaking != nullptr && wanted && static_cast<int>(run.ChangedAt.size()) < Changes &&
            (run.ChangedAt.empty() || heard - 1 > run.ChangedAt.back() + 2)) {
            speaking->ChangeRate(steps[run.ChangedAt.size() % std::size(steps)]);
            run.ChangedAt.push_back(heard - 1);
        }
    });
    speaking = &channel;
    channel.Speak([&Text](uint32_t From) { return runtime::MakeBytesSpeechText(Text, From); }, VoiceSettings(),
                  runtime::SpeechDestination{device, nullptr});
    while (!ended)
        platform::WaitForMessage(5);
    return run;
}

int RateChange(int Changes)
{
    const std::string text = LongSentences(static_cast<size_t>(Changes) * 200 + 100);
    const TRateRun plain = RateRun(text, 0);
    const TRateRun changed = RateRun(text, Changes);
    const double speed = runtime::NullSpeedFromEnvironment();
    const bool null = runtime::AudioChoiceFromEnvironment() == runtime::AudioChoice::Null;
    const double scale = null ? speed : 1.0;
    // Every word once, in order, in both: none lost or said twice by a restart.
    const bool same = plain.Positions == changed.Positions;
    std::vector<double> gaps;
    auto interval = [](const TRateRun &R, size_t I) { return R.HeardMs[I + 1] - R.HeardMs[I]; };
    for (const size_t at : changed.ChangedAt) {
        double gap = 0;
        for (size_t i = at; same && i < at + 2 && i + 1 < changed.HeardMs.size(); ++i)
            gap = std::max(gap, (interval(changed, i) - interval(plain, i)) * scale);
        gaps.push_back(gap);
    }
    std::printf("words %zu\n", changed.Positions.size());
    std::printf("changes %zu\n", changed.ChangedAt.size());
    std::printf("words_same_as_without %d\n", same ? 1 : 0);
    std::printf("change_gap_median_ms %.1f\n", Percentile(gaps, 0.5));
    std::printf("change_gap_max_ms %.1f\n", Percentile(gaps, 1.0));
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "text" && argc == 4) {
        std::ofstream(argv[3], std::ios::binary) << ItalianText(static_cast<size_t>(std::atol(argv[2])));
        return 0;
    }
    if (what == "timing")
        return Timing(argc > 2 ? std::atoi(argv[2]) : 20, argc > 3 && std::string(argv[3]) == "scan");
    if (what == "end")
        return End(argc > 2 ? std::atoi(argv[2]) : 20);
    if (what == "startup")
        return Startup();
    if (what == "memory")
        return Memory(argc > 2 ? std::atoi(argv[2]) : 10);
    if (what == "ratechange")
        return RateChange(argc > 2 ? std::atoi(argv[2]) : 10);
    if (what == "render" && argc == 4)
        return Render(argv[2], argv[3]);
    std::fprintf(
        stderr,
        "usage: engines_bench text BYTES FILE | timing [SENTENCES] | end [COUNT] | startup | memory [SECONDS] | "
        "render FILE OUT | ratechange [COUNT]\n");
    return 2;
}

// sync_bench: the highlight against the sound that actually played.
//
//   sync_bench record SOURCE OUT       records SOURCE (a sink's monitor) into
//                                      OUT.raw (s16le mono 22050 Hz) and
//                                      OUT.times, until SIGINT or SIGTERM
//   sync_bench peer TEXTFILE OUT       speaks TEXTFILE with espeak-ng's own
//                                      playback mode, writing the moment each
//                                      word event reached its callback to OUT
//   sync_bench trace TRACE OUT         the moment the reader's highlight first
//                                      moved to each word, from its --trace
//   sync_bench analyse REC EVENTS MODE compares EVENTS with the word onsets
//                                      found in the recording REC; MODE is
//                                      "pauses" or "speech"
//
// Times are microseconds of CLOCK_MONOTONIC, the clock the sound server
// keeps its own timing in. The recorder stamps every fragment it reads with
// now minus the record stream's latency as the server reports it (negative
// for a monitor: the sink hands its monitor the sound a sink latency before
// the sound counts as played), so each recorded sample has the moment it was
// played. EVENTS holds one "micros<TAB>label" line per word.
#include <espeak-ng/speak_lib.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double Rate = 22050.0;

int64_t NowMicros()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// ---- record -----------------------------------------------------------------

std::atomic<bool> GStop{false};

void OnSignal(int)
{
    GStop = true;
}

struct TRecorder {
    pa_threaded_mainloop *Loop = nullptr;
    pa_context *Context = nullptr;
    pa_stream *Stream = nullptr;
    FILE *Raw = nullptr;
    FILE *Times = nullptr;
    uint64_t Read = 0; // samples read so far
};

void OnRead(pa_stream *Stream, size_t, void *User)
{
    auto *r = static_cast<TRecorder *>(User);
    for (;;) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(Stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // The latency before the drop refers to the first sample of this fragment.
        pa_usec_t usec = 0;
        int negative = 0;
        const int64_t now = NowMicros();
        if (pa_stream_get_latency(Stream, &usec, &negative) == 0) {
            const int64_t latency = negative ? -static_cast<int64_t>(usec) : static_cast<int64_t>(usec);
            std::fprintf(r->Times, "%llu\t%lld\t%lld\n", static_cast<unsigned long long>(r->Read),
                         static_cast<long long>(now), static_cast<long long>(latency));
        }
        const size_t samples = bytes / 2;
        if (data != nullptr) {
            std::fwrite(data, 2, samples, r->Raw);
        } else {
            // A hole: keep the positions right with silence.
            const std::vector<int16_t> zeros(samples, 0);
            std::fwrite(zeros.data(), 2, samples, r->Raw);
        }
        r->Read += samples;
        pa_stream_drop(Stream);
    }
}

int Record(const std::string &Source, const std::string &Out)
{
    TRecorder r;
    r.Raw = std::fopen((Out + ".raw").c_str(), "wb");
    r.Times = std::fopen((Out + ".times").c_str(), "w");
    if (!r.Raw || !r.Times) {
        std::fprintf(stderr, "sync_bench: cannot write %s.raw/.times\n", Out.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    r.Loop = pa_threaded_mainloop_new();
    r.Context = pa_context_new(pa_threaded_mainloop_get_api(r.Loop), "ORVE sync recorder");
    if (pa_context_connect(r.Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(r.Loop) < 0) {
        std::fprintf(stderr, "sync_bench: no sound server\n");
        return 1;
    }
    auto waitReady = [&](auto Ready) {
        for (int i = 0; i < 500; ++i) {
            pa_threaded_mainloop_lock(r.Loop);
            const int s = Ready();
            pa_threaded_mainloop_unlock(r.Loop);
            if (s != 0)
                return s > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    if (!waitReady([&] {
            const auto s = pa_context_get_state(r.Context);
            return s == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(s) ? 0 : -1;
        })) {
        std::fprintf(stderr, "sync_bench: the sound server did not answer\n");
        return 1;
    }
    pa_threaded_mainloop_lock(r.Loop);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(Rate), 1};
    r.Stream = pa_stream_new(r.Context, "Recording", &spec, nullptr);
    pa_stream_set_read_callback(r.Stream, OnRead, &r);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(Rate * 2 * 5 / 1000); // 5 ms fragments
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    const int rc = pa_stream_connect_record(r.Stream, Source.c_str(), &attr, flags);
    pa_threaded_mainloop_unlock(r.Loop);
    if (rc < 0 || !waitReady([&] {
            const auto s = pa_stream_get_state(r.Stream);
            return s == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(s) ? 0 : -1;
        })) {
        std::fprintf(stderr, "sync_bench: cannot record %s\n", Source.c_str());
        return 1;
    }
    std::printf("recording\n");
    std::fflush(stdout);
    while (!GStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pa_threaded_mainloop_lock(r.Loop);
    pa_stream_disconnect(r.Stream);
    pa_stream_unref(r.Stream);
    pa_context_disconnect(r.Context);
    pa_context_unref(r.Context);
    pa_threaded_mainloop_unlock(r.Loop);
    pa_threaded_mainloop_stop(r.Loop);
    pa_threaded_mainloop_free(r.Loop);
    std::fclose(r.Raw);
    std::fclose(r.Times);
    return 0;
}

// ---- peer -------------------------------------------------------------------

FILE *GPeerOut = nullptr;

int PeerCallback(short *, int, espeak_EVENT *Events)
{
    const int64_t now = NowMicros();
    for (espeak_EVENT *e = Events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD)
            std::fprintf(GPeerOut, "%lld\t%d\n", static_cast<long long>(now), e->text_position);
    return 0;
}

int Peer(const std::string &TextFile, const std::string &Out)
{
    std::ifstream in(TextFile);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    GPeerOut = std::fopen(Out.c_str(), "w");
    if (!in || !GPeerOut) {
        std::fprintf(stderr, "sync_bench: cannot read %s or write %s\n", TextFile.c_str(), Out.c_str());
        return 1;
    }
    if (espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, 0) < 0) {
        std::fprintf(stderr, "sync_bench: espeak-ng did not start\n");
        return 1;
    }
    espeak_SetSynthCallback(PeerCallback);
    espeak_SetVoiceByName("it");
    espeak_Synth(s.c_str(), s.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    espeak_Terminate();
    std::fclose(GPeerOut);
    return 0;
}

// ---- trace ------------------------------------------------------------------

std::vector<std::string> Split(const std::string &Line)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(Line);
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    return out;
}

// The first tick that highlights each new word (field 4 changes; field 8 is
// the monotonic time), from the second word on. Ticks on the same word are
// the highlight staying.
int Trace(const std::string &TraceFile, const std::string &Out)
{
    std::ifstream in(TraceFile);
    FILE *out = std::fopen(Out.c_str(), "w");
    if (!in || !out) {
        std::fprintf(stderr, "sync_bench: cannot read %s or write %s\n", TraceFile.c_str(), Out.c_str());
        return 1;
    }
    std::string line, last;
    while (std::getline(in, line)) {
        const auto f = Split(line);
        if (f.size() < 8 || f[5].find_first_not_of(' ') == std::string::npos)
            continue; // no spoken word at this tick
        if (f[3] == last)
            continue;
        // The reading's first word is highlighted at Play, before its sound.
        const bool first = last.empty();
        last = f[3];
        if (first)
            continue;
        std::fprintf(out, "%s\t%s\n", f[7].c_str(), f[4].c_str());
    }
    std::fclose(out);
    return 0;
}

// ---- analyse ----------------------------------------------------------------

struct TEvent {
    int64_t At;
    std::string Label;
};

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    const size_t i = std::min(V.size() - 1, static_cast<size_t>(std::ceil(P * static_cast<double>(V.size())) - 1));
    return V[i];
}

// Sample index -> play time. Every fragment stamp gives an offset (stamp
// minus index / rate); a sample takes the median offset of the fragments
// within a quarter of a second of it, which follows the jumps a sink's
// rewind leaves in a monitor recording and smooths the stamps' jitter. The
// spread of single stamps around that median is the recording clock's own
// error.
class TClockFit {
public:
    explicit TClockFit(const std::string &TimesFile)
    {
        std::ifstream in(TimesFile);
        unsigned long long index = 0;
        long long now = 0, latency = 0;
        std::string line;
        while (std::getline(in, line))
            if (std::sscanf(line.c_str(), "%llu\t%lld\t%lld", &index, &now, &latency) == 3)
                FStamps.push_back(
                    {index, static_cast<double>(now - latency) - static_cast<double>(index) * 1e6 / Rate});
    }
    size_t Fragments() const { return FStamps.size(); }
    // Play time of sample Index, in microseconds.
    double At(uint64_t Index) const { return Offset(Index) + static_cast<double>(Index) * 1e6 / Rate; }
    double SpreadP95() const
    {
        std::vector<double> dev;
        for (size_t i = 0; i < FStamps.size(); i += 7)
            dev.push_back(std::fabs(FStamps[i].Offset - Offset(FStamps[i].Index)));
        return Percentile(dev, 0.95);
    }

private:
    struct TStamp {
        uint64_t Index;
        double Offset;
    };
    double Offset(uint64_t Index) const
    {
        const auto half = static_cast<uint64_t>(Rate / 4);
        const auto from = std::lower_bound(FStamps.begin(), FStamps.end(), Index > half ? Index - half : 0,
                                           [](const TStamp &S, uint64_t I) { return S.Index < I; });
        std::vector<double> near;
        for (auto it = from; it != FStamps.end() && it->Index <= Index + half; ++it)
            near.push_back(it->Offset);
        return Percentile(near, 0.5);
    }
    std::vector<TStamp> FStamps;
};

// Onsets, in sample indices: where sound begins after a quiet stretch.
// Pauses: after at least 120 ms of silence (words spoken alone). Speech:
// after at least 8 ms of silence (a pause or the closure of a stop), which
// only some words begin with.
std::vector<size_t> Onsets(const std::vector<int16_t> &Pcm, bool Pauses)
{
    // 1 ms frames of peak amplitude.
    const size_t frame = 22;
    std::vector<int> peak(Pcm.size() / frame, 0);
    for (size_t i = 0; i < peak.size(); ++i)
        for (size_t j = 0; j < frame; ++j)
            peak[i] = std::max(peak[i], std::abs(static_cast<int>(Pcm[i * frame + j])));
    // The voice's pauses and stop closures are digital silence.
    const int quiet = Pauses ? 64 : 16;
    const int loud = 64;
    const size_t quietFrames = Pauses ? 120 : 8;
    std::vector<size_t> out;
    size_t quietRun = quietFrames; // the recording starts in silence
    for (size_t i = 0; i < peak.size(); ++i) {
        if (peak[i] <= quiet) {
            ++quietRun;
            continue;
        }
        if (quietRun >= quietFrames && peak[i] >= loud) {
            // The first sample above the quiet level within the frames that rise.
            size_t first = i * frame;
            for (size_t k = i > 3 ? i - 3 : 0; k <= i; ++k) {
                if (peak[k] > quiet) {
                    first = k * frame;
                    break;
                }
            }
            while (first < (i + 1) * frame && std::abs(static_cast<int>(Pcm[first])) <= quiet)
                ++first;
            out.push_back(first);
        }
        quietRun = 0;
    }
    return out;
}

int Analyse(const std::string &Rec, const std::string &EventsFile, const std::string &Mode)
{
    const bool pauses = Mode == "pauses";
    const TClockFit fit(Rec + ".times");
    std::ifstream raw(Rec + ".raw", std::ios::binary | std::ios::ate);
    const auto bytes = raw ? static_cast<size_t>(raw.tellg()) : 0;
    raw.seekg(0);
    std::vector<int16_t> pcm(bytes / 2, 0);
    raw.read(reinterpret_cast<char *>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    std::ifstream ev(EventsFile);
    std::vector<TEvent> events;
    std::string line;
    while (std::getline(ev, line)) {
        const auto f = Split(line);
        if (f.size() >= 1 && !f[0].empty())
            events.push_back({std::stoll(f[0]), f.size() > 1 ? f[1] : std::string()});
    }
    if (fit.Fragments() == 0 || pcm.empty() || events.empty()) {
        std::printf("error nothing to compare (fragments %zu, samples %zu, events %zu)\n", fit.Fragments(), pcm.size(),
                    events.size());
        return 1;
    }
    const std::vector<size_t> onsets = Onsets(pcm, pauses);
    std::vector<double> onsetTimes;
    for (size_t s : onsets)
        onsetTimes.push_back(fit.At(s));
    // Each event against the nearest onset within the window; an onset is
    // used once. With words spoken alone every onset is a word's.
    const double window = pauses ? 200000 : 40000;
    std::vector<double> diffs;
    std::vector<bool> used(onsetTimes.size(), false);
    for (const TEvent &e : events) {
        const auto it = std::lower_bound(onsetTimes.begin(), onsetTimes.end(), static_cast<double>(e.At));
        long best = -1;
        double bestGap = window;
        for (auto c : {it - 1, it}) {
            if (c < onsetTimes.begin() || c >= onsetTimes.end())
                continue;
            const auto k = static_cast<size_t>(c - onsetTimes.begin());
            const double gap = std::fabs(static_cast<double>(e.At) - *c);
            if (!used[k] && gap < bestGap) {
                bestGap = gap;
                best = static_cast<long>(k);
            }
        }
        if (best < 0)
            continue;
        used[static_cast<size_t>(best)] = true;
        diffs.push_back((static_cast<double>(e.At) - onsetTimes[static_cast<size_t>(best)]) / 1000.0);
        if (std::getenv("SYNC_VERBOSE") != nullptr)
            std::printf("word %-14s onset %9.3f s  highlight - onset %7.1f ms\n", e.Label.c_str(),
                        (onsetTimes[static_cast<size_t>(best)] - onsetTimes.front()) / 1e6, diffs.back());
    }
    if (diffs.empty()) {
        std::printf("error no word onset matched (words %zu, onsets %zu)\n", events.size(), onsets.size());
        return 1;
    }
    double mean = 0;
    for (double d : diffs)
        mean += d;
    mean /= static_cast<double>(diffs.size());
    std::vector<double> absd;
    for (double d : diffs)
        absd.push_back(std::fabs(d));
    std::printf("words %zu\nonsets %zu\nmatched %zu\n", events.size(), onsets.size(), diffs.size());
    std::printf("mean_ms %.1f\np95_abs_ms %.1f\nmedian_ms %.1f\nmin_ms %.1f\nmax_ms %.1f\n", mean,
                Percentile(absd, 0.95), Percentile(diffs, 0.5), *std::min_element(diffs.begin(), diffs.end()),
                *std::max_element(diffs.begin(), diffs.end()));
    std::printf("clock_fragments %zu\nclock_spread_p95_ms %.2f\n", fit.Fragments(), fit.SpreadP95() / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "record" && argc == 4)
        return Record(argv[2], argv[3]);
    if (cmd == "peer" && argc == 4)
        return Peer(argv[2], argv[3]);
    if (cmd == "trace" && argc == 4)
        return Trace(argv[2], argv[3]);
    if (cmd == "analyse" && argc == 5)
        return Analyse(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: sync_bench record SOURCE OUT | peer TEXTFILE OUT | trace TRACE OUT | "
                         "analyse REC EVENTS pauses|speech\n");
    return 2;
}

// sync_bench: the highlight against the sound that actually played.
//
//   sync_bench record SOURCE OUT       records SOURCE (a sink's monitor) into
//                                      OUT.raw (s16le mono 22050 Hz) and
//                                      OUT.times, until SIGINT or SIGTERM
//   sync_bench drain FIFO BYTES FORMAT CHANNELS OUT
//                                      plays a pipe sink's FIFO (FORMAT
//                                      float32le or s16le, 22050 Hz) as a
//                                      sound card would: a pipe of BYTES
//                                      drained at the real pace; writes
//                                      OUT.raw and OUT.times as record does
//                                      (each slot also with how long its
//                                      first frame waited in the pipe),
//                                      until SIGINT or SIGTERM
//   sync_bench peer TEXTFILE OUT       speaks TEXTFILE with espeak-ng's own
//                                      playback mode, writing the moment each
//                                      word event reached its callback to OUT
//   sync_bench reference TEXTFILE OUT  renders TEXTFILE with espeak-ng into
//                                      OUT.raw, and the sample each word
//                                      starts at into OUT.words
//   sync_bench trace TRACE OUT         the moment the reader's highlight first
//                                      moved to each word, from its --trace
//   sync_bench analyse REC EVENTS MODE [REF]
//                                      compares EVENTS with the words' starts
//                                      in the recording REC; MODE is "pauses"
//                                      (starts are onsets after silence) or
//                                      "speech" (starts are REF's word starts
//                                      located in the recording)
//
// Times are microseconds of CLOCK_MONOTONIC, the clock the sound server
// keeps its own timing in. The recorder stamps every fragment it reads with
// now minus the record stream's latency as the server reports it (negative
// for a monitor: the sink hands its monitor the sound a sink latency before
// the sound counts as played), so each recorded sample has the moment it was
// played. EVENTS holds one "micros<TAB>word" line per word. With
// SYNC_PIPE_AS_LATENCY=1 a drained pipe's frames count as played when they
// entered the pipe: the time a sink that reports no latency of its own
// believes they play at, so the figure is what a host reading its reports
// can do, the pipe's content taken out.
#include <espeak-ng/speak_lib.h>
#include <pulse/pulseaudio.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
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

// ---- drain -------------------------------------------------------------------

// The pipe sink's format: the speech's own rate, so nothing is resampled, in
// float32le or s16le on one or more channels (channel 0 is kept): the bytes a
// second, with the pipe's size in whole pages, give the sink's latency (float
// on three channels: 4096 bytes are 15.5 ms, 262144 bytes 991 ms), and the
// frames the sink renders at a time (4096 bytes: 15.5 ms there, 93 ms in
// s16le mono). The speech's 16-bit samples convert to float and back exactly.
struct TPipeFormat {
    bool Float = true;
    size_t Channels = 3;
    size_t FrameBytes() const { return Channels * (Float ? 4 : 2); }
};

// One slot: 22 frames (1 ms). The card takes a slot's frames at the slot's
// moment on CLOCK_MONOTONIC, which is when they play; frames missing then
// (an underrun) play as silence, as a card would play them.
constexpr size_t SlotFrames = 22;

int64_t SlotNanos(uint64_t Frames)
{
    return static_cast<int64_t>(Frames * 1000000000ULL / static_cast<uint64_t>(Rate));
}

int Drain(const std::string &Fifo, const std::string &Bytes, const std::string &Out, const std::string &Format,
          const std::string &Channels)
{
    const long wanted = std::strtol(Bytes.c_str(), nullptr, 10);
    TPipeFormat format;
    format.Float = Format != "s16le";
    format.Channels = static_cast<size_t>(std::max(1L, std::strtol(Channels.c_str(), nullptr, 10)));
    const size_t frameBytes = format.FrameBytes();
    const int fd = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE *raw = std::fopen((Out + ".raw").c_str(), "wb");
    FILE *times = std::fopen((Out + ".times").c_str(), "w");
    if (fd < 0 || !raw || !times || wanted <= 0) {
        std::fprintf(stderr, "sync_bench: cannot read the FIFO %s or write %s.raw/.times\n", Fifo.c_str(), Out.c_str());
        return 1;
    }
    // The pipe's size is the sink's latency: the sink keeps it full.
    if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(wanted)) < 0) {
        std::fprintf(stderr, "sync_bench: the pipe cannot hold %ld bytes\n", wanted);
        return 1;
    }
    const int pipeBytes = fcntl(fd, F_GETPIPE_SZ);
    // A card is never late: real-time priority when this user may have it.
    sched_param priority{};
    priority.sched_priority = 20;
    const bool realTime = sched_setscheduler(0, SCHED_FIFO, &priority) == 0;
    mlockall(MCL_CURRENT | MCL_FUTURE);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("recording pipe %d bytes (%.1f ms)%s\n", pipeBytes,
                pipeBytes / static_cast<double>(frameBytes) * 1000.0 / Rate,
                realTime ? ", real-time priority" : ", normal priority (real-time refused)");
    std::fflush(stdout);

    std::vector<char> slot(SlotFrames * frameBytes);
    std::vector<int16_t> pcm(SlotFrames);
    size_t held = 0; // bytes of a frame split between two reads
    uint64_t frames = 0, silent = 0, pauses = 0, slots = 0, queuedBytes = 0;
    int64_t paused = 0, longestPause = 0;
    // When each write reached the pipe (the bytes the pipe gained since the
    // last slot came between the two looks, so at the middle), to know how
    // long a frame waited in it: a sink that does not report what its pipe
    // holds counts a frame as played when it wrote it.
    struct TArrival {
        uint64_t From; // byte of the stream
        int64_t At;    // ns
    };
    std::deque<TArrival> arrivals;
    uint64_t taken = 0, arrived = 0; // bytes of the stream read, and written to the pipe
    int64_t looked = 0;
    // Every slot's frames are stamped exactly: the analysis takes them as
    // they are, without smoothing.
    std::fprintf(times, "# exact\n");
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int64_t origin = static_cast<int64_t>(start.tv_sec) * 1000000000 + start.tv_nsec;
    while (!GStop) {
        int64_t due = origin + SlotNanos(frames);
        const timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR && !GStop) {}
        // Woken over a millisecond late (a starved machine), the card paused
        // meanwhile, as the server saw: the pipe did not drain. Its frames
        // play from now on, so a sample's play time stays when it was taken.
        const int64_t late = NowMicros() * 1000 - due;
        if (late > 1000000) {
            origin += late;
            due += late;
            ++pauses;
            paused += late;
            longestPause = std::max(longestPause, late);
        }
        // How much the pipe holds while the sink plays: its latency as it
        // really is.
        int queued = 0;
        const int64_t now = NowMicros() * 1000;
        if (ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) {
            queuedBytes += static_cast<uint64_t>(queued);
            ++slots;
            if (taken + static_cast<uint64_t>(queued) > arrived) {
                arrivals.push_back({arrived, looked > 0 ? (looked + now) / 2 : now});
                arrived = taken + static_cast<uint64_t>(queued);
            }
        }
        looked = now;
        // The slot's first frame starts at this byte of the stream.
        const uint64_t first = taken - held;
        while (arrivals.size() > 1 && arrivals[1].From <= first)
            arrivals.pop_front();
        int64_t waited = 0;
        if (!arrivals.empty() && arrivals.front().From <= first) {
            const auto wrote = arrivals.front().At + SlotNanos((first - arrivals.front().From) / frameBytes);
            waited = std::max<int64_t>(0, due - wrote);
        }
        // What the slot plays: the frames in the pipe now, silence for the rest.
        size_t got = held;
        while (got < slot.size()) {
            const ssize_t n = read(fd, slot.data() + got, slot.size() - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
            taken += static_cast<uint64_t>(n);
        }
        const size_t whole = got / frameBytes;
        for (size_t i = 0; i < SlotFrames; ++i) {
            pcm[i] = 0;
            if (i >= whole) {
                continue;
            } else if (format.Float) {
                float v = 0;
                std::memcpy(&v, slot.data() + i * frameBytes, sizeof v);
                pcm[i] = static_cast<int16_t>(std::clamp(std::lrint(v * 32768.0F), -32768L, 32767L));
            } else {
                std::memcpy(&pcm[i], slot.data() + i * frameBytes, 2);
            }
        }
        silent += SlotFrames - whole;
        held = got - whole * frameBytes;
        if (whole < SlotFrames)
            std::memmove(slot.data(), slot.data() + whole * frameBytes, held);
        else
            held = 0;
        std::fwrite(pcm.data(), 2, pcm.size(), raw);
        // The slot's first frame plays at the slot's moment; how long it
        // waited in the pipe goes beside it.
        std::fprintf(times, "%llu\t%lld\t0\t%lld\n", static_cast<unsigned long long>(frames),
                     static_cast<long long>(due / 1000), static_cast<long long>(waited / 1000));
        frames += SlotFrames;
    }
    std::fclose(raw);
    std::fclose(times);
    close(fd);
    std::fprintf(stderr,
                 "drained %llu frames, %llu as silence (underrun); woken late %llu times, %.1f ms in all, "
                 "at most %.1f ms\npipe_mean_ms %.1f\n",
                 static_cast<unsigned long long>(frames), static_cast<unsigned long long>(silent),
                 static_cast<unsigned long long>(pauses), static_cast<double>(paused) / 1e6,
                 static_cast<double>(longestPause) / 1e6,
                 slots ? static_cast<double>(queuedBytes) / static_cast<double>(slots) /
                             static_cast<double>(frameBytes) * 1000.0 / Rate
                       : 0.0);
    return 0;
}

// ---- the voice and its words --------------------------------------------------

// The reader reads with the sample SPEECH.CFG's first voice at its default
// speed, volume and pitch; the peer and the reference speak the same way, so
// that the same words sound the same in all three recordings. That voice's
// DefaultSpeed is -2: 175 * (80 / 175)^0.2 words per minute, rounded.
constexpr const char *VoiceName = "Italian";
constexpr int VoiceRate = 150;

bool SetVoice()
{
    return espeak_SetVoiceByName(VoiceName) == EE_OK && espeak_SetParameter(espeakRATE, VoiceRate, 0) == EE_OK &&
           espeak_SetParameter(espeakVOLUME, 100, 0) == EE_OK && espeak_SetParameter(espeakPITCH, 50, 0) == EE_OK;
}

bool ReadText(const std::string &File, std::string &Out)
{
    std::ifstream in(File);
    std::stringstream text;
    text << in.rdbuf();
    Out = text.str();
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r'))
        Out.pop_back();
    return static_cast<bool>(in);
}

bool IsWordByte(unsigned char C)
{
    return std::isalnum(C) != 0 || C >= 0x80;
}

// The word an event at character Position (1-based, as espeak-ng counts) of
// Utf8 stands for: the first run of letters and digits from there, an
// apostrophe between two letters belonging to it ("L'acqua"), as the reader
// marks words. Start is its first byte; empty when none follows.
std::string WordAt(const std::string &Utf8, int Position, size_t &Start)
{
    size_t i = 0;
    for (int chars = 0; i < Utf8.size(); ++i)
        if ((static_cast<unsigned char>(Utf8[i]) & 0xC0) != 0x80 && ++chars >= Position)
            break;
    while (i < Utf8.size() && !IsWordByte(static_cast<unsigned char>(Utf8[i])))
        ++i;
    Start = i;
    size_t end = i;
    while (end < Utf8.size()) {
        const auto c = static_cast<unsigned char>(Utf8[end]);
        if (IsWordByte(c) ||
            (c == '\'' && end > i && end + 1 < Utf8.size() && IsWordByte(static_cast<unsigned char>(Utf8[end + 1]))))
            ++end;
        else
            break;
    }
    return Utf8.substr(i, end - i);
}

// Words in the order spoken: an event on a word already begun (espeak-ng
// may report the blank before a word it has read) is the same word.
struct TWordEvents {
    std::string Text;
    size_t LastStart = std::string::npos;
    // The word of an event, or empty when it is not a new word.
    std::string Next(int Position)
    {
        size_t start = 0;
        std::string word = WordAt(Text, Position, start);
        if (word.empty() || (LastStart != std::string::npos && start <= LastStart))
            return {};
        LastStart = start;
        return word;
    }
};

// ---- peer -------------------------------------------------------------------

FILE *GPeerOut = nullptr;
TWordEvents GPeerWords;

int PeerCallback(short *, int, espeak_EVENT *Events)
{
    const int64_t now = NowMicros();
    for (espeak_EVENT *e = Events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD) {
            const std::string word = GPeerWords.Next(e->text_position);
            if (!word.empty())
                std::fprintf(GPeerOut, "%lld\t%s\n", static_cast<long long>(now), word.c_str());
        }
    return 0;
}

int Peer(const std::string &TextFile, const std::string &Out)
{
    std::string s;
    const bool read = ReadText(TextFile, s);
    GPeerOut = std::fopen(Out.c_str(), "w");
    if (!read || !GPeerOut) {
        std::fprintf(stderr, "sync_bench: cannot read %s or write %s\n", TextFile.c_str(), Out.c_str());
        return 1;
    }
    if (espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, 0) < 0 || !SetVoice()) {
        std::fprintf(stderr, "sync_bench: espeak-ng did not start with the voice %s\n", VoiceName);
        return 1;
    }
    GPeerWords.Text = s;
    espeak_SetSynthCallback(PeerCallback);
    espeak_Synth(s.c_str(), s.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    espeak_Terminate();
    std::fclose(GPeerOut);
    return 0;
}

// ---- reference --------------------------------------------------------------

// What espeak-ng itself produces for a text, and where it says each word
// starts: espeak_EVENT::sample counts samples from the start of the text.
struct TReference {
    std::vector<int16_t> Pcm;
    TWordEvents Words;
    std::vector<std::pair<uint64_t, std::string>> Starts;
    uint64_t Produced = 0;
    double PositionGapMs = 0; // largest |sample / rate - audio_position|
    size_t OutsideBlock = 0;  // events whose sample is not within their block
};

TReference *GReference = nullptr;

int ReferenceCallback(short *Wav, int Count, espeak_EVENT *Events)
{
    TReference &r = *GReference;
    const uint64_t blockEnd = r.Produced + static_cast<uint64_t>(std::max(0, Count));
    for (espeak_EVENT *e = Events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_WORD)
            continue;
        const auto sample = static_cast<uint64_t>(std::max(0, e->sample));
        r.PositionGapMs =
            std::max(r.PositionGapMs, std::fabs(static_cast<double>(sample) * 1000.0 / Rate - e->audio_position));
        if (sample < r.Produced || sample > blockEnd)
            ++r.OutsideBlock;
        const std::string word = r.Words.Next(e->text_position);
        if (!word.empty())
            r.Starts.emplace_back(sample, word);
    }
    if (Wav != nullptr && Count > 0)
        r.Pcm.insert(r.Pcm.end(), Wav, Wav + Count);
    r.Produced = blockEnd;
    return 0;
}

// Writes OUT.raw (the voice's samples) and OUT.words ("sample<TAB>word").
int Reference(const std::string &TextFile, const std::string &Out)
{
    TReference r;
    GReference = &r;
    if (!ReadText(TextFile, r.Words.Text)) {
        std::fprintf(stderr, "sync_bench: cannot read %s\n", TextFile.c_str());
        return 1;
    }
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 20, nullptr, 0) != static_cast<int>(Rate) || !SetVoice()) {
        std::fprintf(stderr, "sync_bench: espeak-ng did not start at %.0f Hz with the voice %s\n", Rate, VoiceName);
        return 1;
    }
    espeak_SetSynthCallback(ReferenceCallback);
    const std::string &s = r.Words.Text;
    espeak_Synth(s.c_str(), s.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    espeak_Terminate();
    FILE *raw = std::fopen((Out + ".raw").c_str(), "wb");
    FILE *words = std::fopen((Out + ".words").c_str(), "w");
    if (!raw || !words || r.Pcm.empty() || r.Starts.empty()) {
        std::fprintf(stderr, "sync_bench: no reference written to %s\n", Out.c_str());
        return 1;
    }
    std::fwrite(r.Pcm.data(), 2, r.Pcm.size(), raw);
    for (const auto &[sample, word] : r.Starts)
        std::fprintf(words, "%llu\t%s\n", static_cast<unsigned long long>(sample), word.c_str());
    std::fclose(raw);
    std::fclose(words);
    std::printf("reference words %zu samples %zu sample_vs_audio_position_max_ms %.2f events_outside_block %zu\n",
                r.Starts.size(), r.Pcm.size(), r.PositionGapMs, r.OutsideBlock);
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
        long long now = 0, latency = 0, waited = 0;
        const bool asReported =
            std::getenv("SYNC_PIPE_AS_LATENCY") != nullptr && std::string(std::getenv("SYNC_PIPE_AS_LATENCY")) == "1";
        std::string line;
        while (std::getline(in, line))
            if (line == "# exact") {
                FExact = true;
            } else if (const int fields =
                           std::sscanf(line.c_str(), "%llu\t%lld\t%lld\t%lld", &index, &now, &latency, &waited);
                       fields >= 3) {
                if (fields == 4 && asReported)
                    latency += waited;
                FStamps.push_back(
                    {index, static_cast<double>(now - latency) - static_cast<double>(index) * 1e6 / Rate});
            }
    }
    size_t Fragments() const { return FStamps.size(); }
    // Play time of sample Index, in microseconds.
    double At(uint64_t Index) const { return Offset(Index) + static_cast<double>(Index) * 1e6 / Rate; }
    // The sample played at Time (microseconds), from the fit.
    size_t IndexAt(double Time) const
    {
        double index = 0;
        for (int i = 0; i < 3; ++i)
            index = std::max(0.0, (Time - Offset(static_cast<uint64_t>(index))) * Rate / 1e6);
        return static_cast<size_t>(index);
    }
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
        if (FExact) {
            // The last stamp at or before the sample.
            auto it = std::upper_bound(FStamps.begin(), FStamps.end(), Index,
                                       [](uint64_t I, const TStamp &S) { return I < S.Index; });
            return it == FStamps.begin() ? FStamps.front().Offset : std::prev(it)->Offset;
        }
        const auto half = static_cast<uint64_t>(Rate / 4);
        const auto from = std::lower_bound(FStamps.begin(), FStamps.end(), Index > half ? Index - half : 0,
                                           [](const TStamp &S, uint64_t I) { return S.Index < I; });
        std::vector<double> near;
        for (auto it = from; it != FStamps.end() && it->Index <= Index + half; ++it)
            near.push_back(it->Offset);
        return Percentile(near, 0.5);
    }
    std::vector<TStamp> FStamps;
    bool FExact = false; // stamps of a card's slots, not of a recording
};

// Onsets, in sample indices: where sound begins after at least 120 ms of
// digital silence, which on the page of words spoken alone is every word's
// and only a word's.
std::vector<size_t> Onsets(const std::vector<int16_t> &Pcm)
{
    // 1 ms frames of peak amplitude.
    const size_t frame = 22;
    std::vector<int> peak(Pcm.size() / frame, 0);
    for (size_t i = 0; i < peak.size(); ++i)
        for (size_t j = 0; j < frame; ++j)
            peak[i] = std::max(peak[i], std::abs(static_cast<int>(Pcm[i * frame + j])));
    const int quiet = 64;
    const int loud = 64;
    const size_t quietFrames = 120;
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

// ---- located word starts ----------------------------------------------------

// A word's start in the recording: the reference's samples from the word's
// start on (long enough to reach the burst after a stop's closure) are looked
// for near the highlight. The sink plays the library's samples unchanged, so
// a window normally occurs bit for bit; where it does not (the library cut the
// text elsewhere and the voice joined the words differently), the best
// normalised cross-correlation stands if it is high enough.
constexpr size_t WindowSamples = static_cast<size_t>(Rate * 0.060);
constexpr size_t ShortWindowSamples = static_cast<size_t>(Rate * 0.020);
// How far from the highlight a word's start is looked for: 300 ms, or
// SYNC_SEARCH_MS (a peer whose events come a whole sink latency early).
size_t SearchSamples()
{
    const char *ms = std::getenv("SYNC_SEARCH_MS");
    const long value = ms ? std::strtol(ms, nullptr, 10) : 0;
    return static_cast<size_t>(Rate * (value > 0 ? static_cast<double>(value) : 300.0) / 1000.0);
}
constexpr double MinCorrelation = 0.95;
constexpr double CorrelationMargin = 0.03;
constexpr int SilentPeak = 64; // a window no louder than this is silence

struct TLocation {
    enum { Found, Exact, Silent, Weak, Outside } Kind = Outside;
    size_t Index = 0;  // in the recording
    double Score = 0;  // normalised correlation
    size_t Copies = 0; // places the window occurs bit for bit
};

class TLocator {
public:
    explicit TLocator(const std::vector<int16_t> &Rec) : FRec(Rec), FEnergy(Rec.size() + 1, 0)
    {
        for (size_t i = 0; i < Rec.size(); ++i)
            FEnergy[i + 1] = FEnergy[i] + static_cast<int64_t>(Rec[i]) * Rec[i];
    }
    // A sound glitch (an underrun, a sink's rewind) within the long window
    // spoils it; the first ShortWindowSamples then still serve when they occur
    // bit for bit.
    // Available: the reference's samples from Window on.
    TLocation Locate(const int16_t *Window, size_t Available, size_t Centre) const
    {
        TLocation out = Locate(Window, Available, Centre, WindowSamples, MinCorrelation);
        if (out.Kind == TLocation::Weak) {
            const TLocation shortOut = Locate(Window, Available, Centre, ShortWindowSamples, 1.0);
            if (shortOut.Kind == TLocation::Exact)
                return shortOut;
        }
        return out;
    }

private:
    TLocation Locate(const int16_t *Window, size_t Available, size_t Centre, size_t Length, double Threshold) const
    {
        TLocation out;
        if (FRec.size() < Length)
            return out;
        int peak = 0;
        double windowEnergy = 0;
        for (size_t k = 0; k < Length; ++k) {
            peak = std::max(peak, std::abs(static_cast<int>(Window[k])));
            windowEnergy += static_cast<double>(Window[k]) * Window[k];
        }
        if (peak <= SilentPeak) {
            out.Kind = TLocation::Silent;
            return out;
        }
        const size_t last = FRec.size() - Length;
        const size_t search = SearchSamples();
        const size_t from = Centre > search ? std::min(last, Centre - search) : 0;
        const size_t to = std::min(last, Centre + search);
        // Bit for bit. A window can occur twice (the same stored consonant
        // opens two near words: "fa freddo"): the place whose match runs on
        // longest is the word's, the nearer to the highlight on a tie.
        size_t exact = std::string::npos, exactRun = 0;
        for (size_t i = from; i <= to; ++i)
            if (FRec[i] == Window[0] && std::memcmp(&FRec[i], Window, Length * 2) == 0) {
                ++out.Copies;
                size_t run = Length;
                while (run < Available && i + run < FRec.size() && FRec[i + run] == Window[run])
                    ++run;
                if (exact == std::string::npos || run > exactRun ||
                    (run == exactRun && Distance(i, Centre) < Distance(exact, Centre))) {
                    exact = i;
                    exactRun = run;
                }
            }
        if (exact != std::string::npos) {
            out.Kind = TLocation::Exact;
            out.Index = exact;
            out.Score = 1;
            return out;
        }
        // Voiced sound repeats every pitch period: a place correlates well
        // only when no place a period or more away (beyond 2 ms) comes close.
        std::vector<double> scores(to - from + 1, -1);
        size_t bestAt = 0;
        for (size_t i = from; i <= to; ++i) {
            const auto energy = static_cast<double>(FEnergy[i + Length] - FEnergy[i]);
            if (energy <= 0)
                continue;
            double dot = 0;
            for (size_t k = 0; k < Length; ++k)
                dot += static_cast<double>(FRec[i + k]) * Window[k];
            scores[i - from] = dot / std::sqrt(energy * windowEnergy);
            if (scores[i - from] > scores[bestAt])
                bestAt = i - from;
        }
        double rival = -1;
        for (size_t k = 0; k < scores.size(); ++k)
            if (Distance(k, bestAt) > static_cast<size_t>(Rate * 0.002))
                rival = std::max(rival, scores[k]);
        out.Index = from + bestAt;
        out.Score = scores[bestAt];
        out.Kind =
            out.Score >= Threshold && out.Score - rival >= CorrelationMargin ? TLocation::Found : TLocation::Weak;
        return out;
    }
    static size_t Distance(size_t A, size_t B) { return A > B ? A - B : B - A; }
    const std::vector<int16_t> &FRec;
    std::vector<int64_t> FEnergy; // prefix sums of squares
};

// ---- analyse ----------------------------------------------------------------

struct TFigures {
    std::vector<double> Diffs; // ms
    void Print(const char *Prefix) const
    {
        std::vector<double> absd;
        double mean = 0;
        for (double d : Diffs) {
            mean += d;
            absd.push_back(std::fabs(d));
        }
        if (!Diffs.empty())
            mean /= static_cast<double>(Diffs.size());
        std::printf("%smean_ms %.1f\n%sp95_abs_ms %.1f\n%smedian_ms %.1f\n", Prefix, mean, Prefix,
                    Percentile(absd, 0.95), Prefix, Percentile(Diffs, 0.5));
        if (!Diffs.empty())
            std::printf("%smin_ms %.1f\n%smax_ms %.1f\n", Prefix, *std::min_element(Diffs.begin(), Diffs.end()), Prefix,
                        *std::max_element(Diffs.begin(), Diffs.end()));
    }
};

std::vector<int16_t> ReadPcm(const std::string &File)
{
    std::ifstream raw(File, std::ios::binary | std::ios::ate);
    const auto bytes = raw ? static_cast<size_t>(raw.tellg()) : 0;
    raw.seekg(0);
    std::vector<int16_t> pcm(bytes / 2, 0);
    raw.read(reinterpret_cast<char *>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    return pcm;
}

// Each event's word among the reference's words, in order: the next word of
// the same spelling within a few words (a word the highlight skipped is
// passed over). -1 for none.
std::vector<long> WordsOf(const std::vector<TEvent> &Events, const std::vector<std::pair<uint64_t, std::string>> &Words)
{
    std::vector<long> out;
    size_t next = 0;
    for (const TEvent &e : Events) {
        size_t start = 0;
        const std::string word = WordAt(e.Label, 1, start);
        long found = -1;
        for (size_t k = next; k < Words.size() && k < next + 6; ++k)
            if (Words[k].second == word) {
                found = static_cast<long>(k);
                next = k + 1;
                break;
            }
        out.push_back(found);
    }
    return out;
}

// The onset each word stands for, as a play time (NaN for none): the nearest
// onset within 200 ms of its anchor, an onset used once. The anchor is the
// word's start located in what played when it was, else its event: a peer
// whose events come a whole sink latency early (about 1 s) would otherwise
// be given the onset of the word before, or none. Count: the onsets found.
std::vector<double> OnsetTimes(const std::vector<int16_t> &Pcm, const TClockFit &Fit,
                               const std::vector<double> &Anchors, size_t &Count)
{
    const std::vector<size_t> onsets = Onsets(Pcm);
    Count = onsets.size();
    std::vector<double> onsetTimes;
    for (size_t s : onsets)
        onsetTimes.push_back(Fit.At(s));
    std::vector<double> out(Anchors.size(), std::nan(""));
    std::vector<bool> used(onsetTimes.size(), false);
    for (size_t n = 0; n < Anchors.size(); ++n) {
        const double at = Anchors[n];
        const auto it = std::lower_bound(onsetTimes.begin(), onsetTimes.end(), at);
        size_t best = std::string::npos;
        double bestGap = 200000;
        for (auto c : {it - 1, it}) {
            if (c < onsetTimes.begin() || c >= onsetTimes.end())
                continue;
            const auto k = static_cast<size_t>(c - onsetTimes.begin());
            if (!used[k] && std::fabs(at - *c) < bestGap) {
                bestGap = std::fabs(at - *c);
                best = k;
            }
        }
        if (best != std::string::npos) {
            used[best] = true;
            out[n] = onsetTimes[best];
        }
    }
    return out;
}

// REF, when given, is a reference written by "sync_bench reference": each
// word's start is then located in the recording. The figure of a page of
// words spoken alone is highlight minus onset; of a normal page, highlight
// minus located start.
int Analyse(const std::string &Rec, const std::string &EventsFile, const std::string &Mode, const std::string &Ref)
{
    const bool pauses = Mode == "pauses";
    const bool verbose = std::getenv("SYNC_VERBOSE") != nullptr;
    const TClockFit fit(Rec + ".times");
    const std::vector<int16_t> pcm = ReadPcm(Rec + ".raw");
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
    std::vector<double> locatedAt(events.size(), std::nan(""));

    // Located word starts.
    size_t unmatched = 0, silent = 0, weak = 0, exact = 0, copies = 0;
    std::vector<double> scores(events.size(), 0);
    std::vector<size_t> copiesOf(events.size(), 0);
    if (!Ref.empty()) {
        const std::vector<int16_t> refPcm = ReadPcm(Ref + ".raw");
        std::vector<std::pair<uint64_t, std::string>> words;
        std::ifstream in(Ref + ".words");
        while (std::getline(in, line)) {
            const auto f = Split(line);
            if (f.size() == 2)
                words.emplace_back(std::stoull(f[0]), f[1]);
        }
        if (refPcm.empty() || words.empty()) {
            std::printf("error no reference in %s\n", Ref.c_str());
            return 1;
        }
        const TLocator locator(pcm);
        const std::vector<long> of = WordsOf(events, words);
        for (size_t n = 0; n < events.size(); ++n) {
            if (of[n] < 0) {
                ++unmatched;
                continue;
            }
            const uint64_t start = words[static_cast<size_t>(of[n])].first;
            if (start + WindowSamples > refPcm.size()) {
                ++silent;
                continue;
            }
            const TLocation l =
                locator.Locate(&refPcm[start], refPcm.size() - start, fit.IndexAt(static_cast<double>(events[n].At)));
            scores[n] = l.Score;
            copiesOf[n] = l.Copies;
            if (l.Kind == TLocation::Silent)
                ++silent;
            else if (l.Kind == TLocation::Weak || l.Kind == TLocation::Outside)
                ++weak;
            else {
                exact += l.Kind == TLocation::Exact ? 1 : 0;
                copies += l.Copies > 1 ? 1 : 0;
                locatedAt[n] = fit.At(l.Index);
            }
        }
    }

    size_t onsetCount = 0;
    std::vector<double> anchors;
    for (size_t n = 0; n < events.size(); ++n)
        anchors.push_back(std::isnan(locatedAt[n]) ? static_cast<double>(events[n].At) : locatedAt[n]);
    const std::vector<double> onsetAt =
        pauses ? OnsetTimes(pcm, fit, anchors, onsetCount) : std::vector<double>(events.size(), std::nan(""));

    // espeak-ng starts a word with s, f or v (after a pause) some ms before
    // its first audible sample: the two methods are compared without them too.
    TFigures onsetFigures, locatedFigures, gap, gapOthers;
    for (size_t n = 0; n < events.size(); ++n) {
        const auto at = static_cast<double>(events[n].At);
        if (!std::isnan(onsetAt[n]))
            onsetFigures.Diffs.push_back((at - onsetAt[n]) / 1000.0);
        if (!std::isnan(locatedAt[n]))
            locatedFigures.Diffs.push_back((at - locatedAt[n]) / 1000.0);
        if (!std::isnan(onsetAt[n]) && !std::isnan(locatedAt[n])) {
            gap.Diffs.push_back((onsetAt[n] - locatedAt[n]) / 1000.0);
            const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(events[n].Label[0])));
            if (first != 's' && first != 'f' && first != 'v')
                gapOthers.Diffs.push_back(gap.Diffs.back());
        }
        if (verbose) {
            std::printf("word %-14s", events[n].Label.c_str());
            if (!std::isnan(locatedAt[n]))
                std::printf("  highlight - start %7.1f ms (r %.3f%s)", (at - locatedAt[n]) / 1000.0, scores[n],
                            copiesOf[n] > 1 ? ", found twice" : "");
            else if (!Ref.empty())
                std::printf("  start not located (r %.3f)          ", scores[n]);
            if (!std::isnan(onsetAt[n]))
                std::printf("  highlight - onset %7.1f ms", (at - onsetAt[n]) / 1000.0);
            std::printf("\n");
        }
    }
    const TFigures &figure = pauses ? onsetFigures : locatedFigures;
    if (onsetFigures.Diffs.empty() && locatedFigures.Diffs.empty()) {
        std::printf("error no word %s (words %zu)\n", pauses ? "onset matched" : "start located", events.size());
        return 1;
    }
    std::printf("words %zu\nmatched %zu\n", events.size(), figure.Diffs.size());
    figure.Print("");
    if (pauses)
        std::printf("onsets %zu\n", onsetCount);
    if (!Ref.empty()) {
        std::printf("located %zu\nlocated_exact %zu\nlocated_twice %zu\nlocated_silent %zu\nlocated_weak %zu\n"
                    "located_unmatched %zu\n",
                    locatedFigures.Diffs.size(), exact, copies, silent, weak, unmatched);
        if (!locatedFigures.Diffs.empty())
            locatedFigures.Print("located_");
        if (!gap.Diffs.empty())
            gap.Print("onset_minus_start_");
        if (!gapOthers.Diffs.empty())
            gapOthers.Print("onset_minus_start_not_sfv_");
    }
    std::printf("clock_fragments %zu\nclock_spread_p95_ms %.2f\n", fit.Fragments(), fit.SpreadP95() / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "record" && argc == 4)
        return Record(argv[2], argv[3]);
    if (cmd == "drain" && argc == 7)
        return Drain(argv[2], argv[3], argv[6], argv[4], argv[5]);
    if (cmd == "peer" && argc == 4)
        return Peer(argv[2], argv[3]);
    if (cmd == "trace" && argc == 4)
        return Trace(argv[2], argv[3]);
    if (cmd == "reference" && argc == 4)
        return Reference(argv[2], argv[3]);
    if (cmd == "analyse" && (argc == 5 || argc == 6))
        return Analyse(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "");
    std::fprintf(stderr, "usage: sync_bench record SOURCE OUT | drain FIFO BYTES FORMAT CHANNELS OUT | peer TEXTFILE "
                         "OUT | trace TRACE OUT | "
                         "reference TEXTFILE OUT | analyse REC EVENTS pauses|speech [REF]\n");
    return 2;
}

#include "audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace runtime {

namespace {

using Clock = std::chrono::steady_clock;

// How often a silent device looks for a sound server again.
constexpr auto ReconnectEvery = std::chrono::seconds(2);

// Longest a blocked writer waits before asking whether it was cancelled.
constexpr auto CancelPoll = std::chrono::milliseconds(10);

uint64_t SamplesIn(Clock::duration Elapsed, double Rate)
{
    const double seconds = std::chrono::duration<double>(Elapsed).count();
    return seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * Rate);
}

} // namespace

// ---------------------------------------------------------------------------
// Silent sink

NullAudioSink::NullAudioSink(double Speed, double BufferSeconds)
    : FSpeed(Speed > 0 ? Speed : 1.0),
      FCapacity(static_cast<uint64_t>(std::max(0.05, BufferSeconds) * SpeechSampleRate)),
      FAnchorTime(Clock::now())
{}

uint64_t NullAudioSink::HeardLocked(Clock::time_point Now) const
{
    return std::min(FWritten, FAnchorHeard + SamplesIn(Now - FAnchorTime, SpeechSampleRate * FSpeed));
}

bool NullAudioSink::Write(const int16_t *, size_t Count, const std::function<bool()> &Cancelled)
{
    std::unique_lock lock(FLock);
    while (Count > 0) {
        // Checked under the lock: a Flush that follows a cancellation can
        // never be overtaken by samples of the cancelled utterance.
        if (Cancelled())
            return false;
        const auto now = Clock::now();
        const uint64_t heard = HeardLocked(now);
        if (heard == FWritten) {
            // Nothing was waiting: the clock stood still until now.
            FAnchorHeard = FWritten;
            FAnchorTime = now;
        }
        const uint64_t held = FWritten - heard;
        if (held < FCapacity) {
            const uint64_t take = std::min<uint64_t>(Count, FCapacity - held);
            FWritten += take;
            Count -= static_cast<size_t>(take);
            continue;
        }
        const uint64_t needed = held + std::min<uint64_t>(Count, FCapacity / 4) - FCapacity;
        const auto wait = std::chrono::duration<double>(static_cast<double>(needed) / (SpeechSampleRate * FSpeed));
        // A Flush wakes the writer at once, so a cancelled text lets go of the worker at once.
        FFlushed.wait_for(lock, std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(wait) +
                                                              std::chrono::microseconds(100),
                                                          CancelPoll));
    }
    return true;
}

uint64_t NullAudioSink::WrittenPosition()
{
    std::lock_guard lock(FLock);
    return FWritten;
}

uint64_t NullAudioSink::HeardPosition()
{
    std::lock_guard lock(FLock);
    return HeardLocked(Clock::now());
}

void NullAudioSink::Flush()
{
    std::lock_guard lock(FLock);
    const auto now = Clock::now();
    FWritten = HeardLocked(now);
    FAnchorHeard = FWritten;
    FAnchorTime = now;
    FFlushed.notify_all();
}

void NullAudioSink::Truncate(uint64_t Position)
{
    std::lock_guard lock(FLock);
    const auto now = Clock::now();
    const uint64_t heard = HeardLocked(now);
    if (heard == FWritten) {
        FAnchorHeard = FWritten;
        FAnchorTime = now;
    }
    FWritten = std::max(heard, std::min(FWritten, Position));
    FFlushed.notify_all();
}

// ---------------------------------------------------------------------------
// Sound server sink

namespace {

// About 45 ms at the server: little enough that a flush silences at once and
// the stream's timing is close to what is heard.
constexpr uint32_t ServerBufferBytes = SpeechSampleRate * 2 * 45 / 1000;
// Our own buffer in front of the server's, so synthesis runs ahead smoothly.
constexpr size_t RingSamples = SpeechSampleRate;
// How old the server's last timing report may grow while sound plays: the
// heard position is exact at a report and follows the clock in between.
constexpr auto TimingReportEvery = std::chrono::milliseconds(50);

class PulseAudioSink : public AudioSink {
public:
    // Origin: the position the stream's first sample gets, so that a sink
    // that replaces another continues its positions.
    static std::unique_ptr<PulseAudioSink> Connect(std::chrono::milliseconds Timeout, uint64_t Origin);
    ~PulseAudioSink() override;

    bool Write(const int16_t *Samples, size_t Count, const std::function<bool()> &Cancelled) override;
    uint64_t WrittenPosition() override;
    uint64_t HeardPosition() override;
    void Flush() override;
    void Truncate(uint64_t Position) override;
    void EndOfData() override;
    std::string Kind() override;

private:
    PulseAudioSink();
    bool Start(std::chrono::milliseconds Timeout);
    // Hands the server as much of the ring as it asks for. Needs the loop lock.
    void Pump();
    // The server is gone: from now on the silent clock plays. Needs FLock.
    void FailLocked();
    uint64_t FallbackHeardLocked(Clock::time_point Now) const;
    // The position heard now by the server's last timing report, if it sent
    // one. Needs the loop lock.
    std::optional<uint64_t> ReportedHeard() const;

    static void OnContextState(pa_context *Context, void *Self);
    static void OnStreamState(pa_stream *Stream, void *Self);
    static void OnWriteRequest(pa_stream *Stream, size_t Bytes, void *Self);
    static void OnUnderflow(pa_stream *Stream, void *Self);
    static void OnFlushed(pa_stream *Stream, int Success, void *Self);
    static void OnTiming(pa_stream *Stream, int Success, void *Self);

    pa_threaded_mainloop *FLoop = nullptr;
    pa_context *FContext = nullptr;
    pa_stream *FStream = nullptr;

    // Lock order: the loop lock (when needed) before FLock.
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<int16_t> FRing;
    size_t FRingHead = 0;
    size_t FRingCount = 0;
    // Counted from the stream's start; FOrigin is added where positions leave the sink.
    uint64_t FOrigin = 0;
    uint64_t FSent = 0; // position after the last sample handed to the server
    uint64_t FLastHeard = 0;
    bool FResyncing = false;
    bool FFailed = false;
    // The server ran out of samples: what it still holds plays out at the
    // real pace. The stream's clock stops a few milliseconds short of the
    // last sample (the sink's latency), so the end is timed from here.
    bool FDrained = false;
    uint64_t FDrainHeard = 0;
    Clock::time_point FDrainTime;
    uint64_t FFallbackAnchor = 0;
    Clock::time_point FFallbackTime;
    Clock::time_point FTimingAsked;
};

PulseAudioSink::PulseAudioSink() : FRing(RingSamples) {}

std::unique_ptr<PulseAudioSink> PulseAudioSink::Connect(std::chrono::milliseconds Timeout, uint64_t Origin)
{
    std::unique_ptr<PulseAudioSink> sink(new PulseAudioSink());
    sink->FOrigin = Origin;
    if (!sink->Start(Timeout))
        return nullptr;
    return sink;
}

bool PulseAudioSink::Start(std::chrono::milliseconds Timeout)
{
    FLoop = pa_threaded_mainloop_new();
    if (!FLoop)
        return false;
    FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), "ORVE speech");
    if (!FContext)
        return false;
    pa_context_set_state_callback(FContext, OnContextState, this);
    if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_threaded_mainloop_start(FLoop) < 0)
        return false;

    // Waits in short slices rather than on the loop's signal alone, so a
    // server that accepts the connection and then says nothing cannot hang us.
    const auto deadline = Clock::now() + Timeout;
    auto waitFor = [&](auto Ready) {
        pa_threaded_mainloop_lock(FLoop);
        for (;;) {
            const int state = Ready();
            if (state != 0) {
                pa_threaded_mainloop_unlock(FLoop);
                return state > 0;
            }
            if (Clock::now() >= deadline) {
                pa_threaded_mainloop_unlock(FLoop);
                return false;
            }
            pa_threaded_mainloop_unlock(FLoop);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pa_threaded_mainloop_lock(FLoop);
        }
    };
    const bool connected = waitFor([&] {
        const pa_context_state_t s = pa_context_get_state(FContext);
        return s == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(s) ? 0 : -1;
    });
    if (!connected)
        return false;

    pa_threaded_mainloop_lock(FLoop);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, SpeechSampleRate, 1};
    FStream = pa_stream_new(FContext, "Speech", &spec, nullptr);
    if (!FStream) {
        pa_threaded_mainloop_unlock(FLoop);
        return false;
    }
    pa_stream_set_state_callback(FStream, OnStreamState, this);
    pa_stream_set_write_callback(FStream, OnWriteRequest, this);
    pa_stream_set_underflow_callback(FStream, OnUnderflow, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = ServerBufferBytes;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    const int rc = pa_stream_connect_playback(FStream, nullptr, &attr, flags, nullptr, nullptr);
    pa_threaded_mainloop_unlock(FLoop);
    if (rc < 0)
        return false;
    return waitFor([&] {
        const pa_stream_state_t s = pa_stream_get_state(FStream);
        return s == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(s) ? 0 : -1;
    });
}

PulseAudioSink::~PulseAudioSink()
{
    if (FLoop) {
        pa_threaded_mainloop_lock(FLoop);
        if (FStream) {
            pa_stream_set_state_callback(FStream, nullptr, nullptr);
            pa_stream_set_write_callback(FStream, nullptr, nullptr);
            pa_stream_set_underflow_callback(FStream, nullptr, nullptr);
            pa_stream_disconnect(FStream);
            pa_stream_unref(FStream);
        }
        if (FContext) {
            pa_context_set_state_callback(FContext, nullptr, nullptr);
            pa_context_disconnect(FContext);
            pa_context_unref(FContext);
        }
        pa_threaded_mainloop_unlock(FLoop);
        pa_threaded_mainloop_stop(FLoop);
        pa_threaded_mainloop_free(FLoop);
    }
}

void PulseAudioSink::OnContextState(pa_context *Context, void *Self)
{
    auto *sink = static_cast<PulseAudioSink *>(Self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(Context))) {
        std::lock_guard lock(sink->FLock);
        sink->FailLocked();
    }
}

void PulseAudioSink::OnStreamState(pa_stream *Stream, void *Self)
{
    auto *sink = static_cast<PulseAudioSink *>(Self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(Stream))) {
        std::lock_guard lock(sink->FLock);
        sink->FailLocked();
    }
}

void PulseAudioSink::OnWriteRequest(pa_stream *, size_t, void *Self)
{
    static_cast<PulseAudioSink *>(Self)->Pump();
}

void PulseAudioSink::OnUnderflow(pa_stream *, void *Self)
{
    auto *sink = static_cast<PulseAudioSink *>(Self);
    std::lock_guard lock(sink->FLock);
    if (sink->FRingCount == 0 && !sink->FDrained) {
        sink->FDrained = true;
        sink->FDrainHeard = sink->FLastHeard;
        sink->FDrainTime = Clock::now();
    }
}

void PulseAudioSink::Pump()
{
    std::lock_guard lock(FLock);
    if (FFailed || FResyncing || !FStream)
        return;
    size_t room = pa_stream_writable_size(FStream);
    if (room == static_cast<size_t>(-1))
        return;
    room /= 2;
    bool moved = false;
    while (room > 0 && FRingCount > 0) {
        const size_t run = std::min({room, FRingCount, FRing.size() - FRingHead});
        if (pa_stream_write(FStream, FRing.data() + FRingHead, run * 2, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        FRingHead = (FRingHead + run) % FRing.size();
        FRingCount -= run;
        FSent += run;
        room -= run;
        moved = true;
        FDrained = false;
    }
    if (moved)
        FChanged.notify_all();
}

void PulseAudioSink::FailLocked()
{
    if (FFailed)
        return;
    // What was already sent may or may not have been heard; from the last
    // known heard position on, the rest plays silently at the real pace.
    FFailed = true;
    FSent += FRingCount;
    FRingCount = 0;
    FFallbackAnchor = std::min(FLastHeard, FSent);
    FFallbackTime = Clock::now();
    FResyncing = false;
    FChanged.notify_all();
}

uint64_t PulseAudioSink::FallbackHeardLocked(Clock::time_point Now) const
{
    return std::min(FSent, FFallbackAnchor + SamplesIn(Now - FFallbackTime, SpeechSampleRate));
}

bool PulseAudioSink::Write(const int16_t *Samples, size_t Count, const std::function<bool()> &Cancelled)
{
    while (Count > 0) {
        {
            std::unique_lock lock(FLock);
            for (;;) {
                if (Cancelled())
                    return false;
                if (FFailed) {
                    const auto now = Clock::now();
                    const uint64_t heard = FallbackHeardLocked(now);
                    if (heard == FSent) {
                        FFallbackAnchor = FSent;
                        FFallbackTime = now;
                    }
                    if (FSent - heard < FRing.size()) {
                        const size_t take = std::min<size_t>(Count, FRing.size() - (FSent - heard));
                        FSent += take;
                        Samples += take;
                        Count -= take;
                        if (Count == 0)
                            return true;
                        continue;
                    }
                } else if (!FResyncing && FRingCount < FRing.size()) {
                    const size_t tail = (FRingHead + FRingCount) % FRing.size();
                    const size_t take = std::min({Count, FRing.size() - FRingCount, FRing.size() - tail});
                    std::memcpy(FRing.data() + tail, Samples, take * 2);
                    FRingCount += take;
                    Samples += take;
                    Count -= take;
                    break;
                }
                FChanged.wait_for(lock, CancelPoll);
            }
        }
        pa_threaded_mainloop_lock(FLoop);
        Pump();
        pa_threaded_mainloop_unlock(FLoop);
    }
    return true;
}

uint64_t PulseAudioSink::WrittenPosition()
{
    // After a flush the position of the next sample is known only once the
    // server has answered; a server that does not answer is given up on.
    std::unique_lock lock(FLock);
    if (!FChanged.wait_for(lock, std::chrono::seconds(2), [&] { return !FResyncing; }))
        FailLocked();
    return FOrigin + FSent + FRingCount;
}

uint64_t PulseAudioSink::HeardPosition()
{
    pa_threaded_mainloop_lock(FLoop);
    std::lock_guard lock(FLock);
    uint64_t heard = FLastHeard;
    if (FFailed) {
        heard = FallbackHeardLocked(Clock::now());
    } else if (!FResyncing) {
        if (const std::optional<uint64_t> reported = ReportedHeard())
            heard = *reported;
        const auto now = Clock::now();
        if (now - FTimingAsked >= TimingReportEvery) {
            FTimingAsked = now;
            if (pa_operation *op = pa_stream_update_timing_info(FStream, nullptr, nullptr))
                pa_operation_unref(op);
        }
        if (FDrained)
            heard = std::max(heard, FDrainHeard + SamplesIn(Clock::now() - FDrainTime, SpeechSampleRate));
    }
    heard = std::clamp(heard, FLastHeard, std::max(FLastHeard, FSent));
    FLastHeard = heard;
    pa_threaded_mainloop_unlock(FLoop);
    return FOrigin + heard;
}

// What the server had taken of the stream when it reported, less what its
// sink still held then, plus the time since while the stream plays. The
// library's interpolated stream time is not used: it smooths the reports, and
// at the start of a stream on a sink with a long latency, whose reported
// latency still moves as the sink fills, it ran a hundred milliseconds and
// more ahead of the sound.
std::optional<uint64_t> PulseAudioSink::ReportedHeard() const
{
    const pa_timing_info *info = pa_stream_get_timing_info(FStream);
    if (!info || info->read_index_corrupt || info->read_index < 0)
        return std::nullopt;
    double usec = static_cast<double>(info->read_index / 2) * 1e6 / SpeechSampleRate;
    usec -= static_cast<double>(info->sink_usec);
    if (info->playing)
        usec += static_cast<double>(pa_timeval_age(&info->timestamp));
    return usec <= 0 ? 0 : static_cast<uint64_t>(usec * SpeechSampleRate / 1e6);
}

void PulseAudioSink::Flush()
{
    pa_threaded_mainloop_lock(FLoop);
    {
        std::lock_guard lock(FLock);
        FRingCount = 0;
        FDrained = false;
        if (FFailed) {
            FSent = FallbackHeardLocked(Clock::now());
            FFallbackAnchor = FSent;
            FFallbackTime = Clock::now();
        } else if (pa_operation *op = pa_stream_flush(FStream, OnFlushed, this)) {
            // The server moves its write index back to what it is playing;
            // new samples wait until we know where that is.
            FResyncing = true;
            pa_operation_unref(op);
        }
        FChanged.notify_all();
    }
    pa_threaded_mainloop_unlock(FLoop);
}

void PulseAudioSink::Truncate(uint64_t Position)
{
    bool flush = false;
    pa_threaded_mainloop_lock(FLoop);
    {
        std::lock_guard lock(FLock);
        const uint64_t at = Position > FOrigin ? Position - FOrigin : 0;
        if (FFailed) {
            FSent = std::max(FallbackHeardLocked(Clock::now()), std::min(FSent, at));
        } else if (!FResyncing && at >= FSent) {
            // The cut is still in our own buffer: only what follows it goes.
            FRingCount = std::min<size_t>(FRingCount, static_cast<size_t>(at - FSent));
        } else {
            flush = true;
        }
        FChanged.notify_all();
    }
    pa_threaded_mainloop_unlock(FLoop);
    if (flush)
        Flush();
}

void PulseAudioSink::OnFlushed(pa_stream *Stream, int, void *Self)
{
    auto *sink = static_cast<PulseAudioSink *>(Self);
    if (pa_operation *op = pa_stream_update_timing_info(Stream, OnTiming, Self)) {
        pa_operation_unref(op);
    } else {
        std::lock_guard lock(sink->FLock);
        sink->FailLocked();
    }
}

void PulseAudioSink::OnTiming(pa_stream *Stream, int Success, void *Self)
{
    auto *sink = static_cast<PulseAudioSink *>(Self);
    const pa_timing_info *info = pa_stream_get_timing_info(Stream);
    std::lock_guard lock(sink->FLock);
    if (!Success || !info || info->write_index_corrupt || info->write_index < 0) {
        sink->FailLocked();
        return;
    }
    const uint64_t at = static_cast<uint64_t>(info->write_index) / 2;
    sink->FSent = std::max(at, sink->FLastHeard);
    sink->FResyncing = false;
    sink->FChanged.notify_all();
}

void PulseAudioSink::EndOfData()
{
    pa_threaded_mainloop_lock(FLoop);
    bool failed;
    {
        std::lock_guard lock(FLock);
        failed = FFailed;
    }
    if (!failed)
        if (pa_operation *op = pa_stream_trigger(FStream, nullptr, nullptr))
            pa_operation_unref(op);
    pa_threaded_mainloop_unlock(FLoop);
}

std::string PulseAudioSink::Kind()
{
    std::lock_guard lock(FLock);
    return FFailed ? "null" : "pulse";
}

} // namespace

AudioChoice AudioChoiceFromEnvironment()
{
    const char *value = std::getenv("QUELVOX_AUDIO");
    if (!value)
        return AudioChoice::Auto;
    if (std::strcmp(value, "pulse") == 0)
        return AudioChoice::Pulse;
    if (std::strcmp(value, "null") == 0)
        return AudioChoice::Null;
    return AudioChoice::Auto;
}

double NullSpeedFromEnvironment()
{
    const char *value = std::getenv("QUELVOX_NULL_SPEED");
    if (!value || !*value)
        return 1.0;
    char *end = nullptr;
    const double speed = std::strtod(value, &end);
    if (*end != '\0' || !std::isfinite(speed) || speed <= 0)
        return 1.0;
    return speed;
}

std::unique_ptr<AudioSink> OpenAudioSink(AudioChoice Choice)
{
    if (Choice != AudioChoice::Null) {
        const auto timeout = std::chrono::milliseconds(Choice == AudioChoice::Pulse ? 5000 : 1500);
        if (auto sink = PulseAudioSink::Connect(timeout, 0))
            return sink;
    }
    return std::make_unique<NullAudioSink>(NullSpeedFromEnvironment());
}

AudioSink &AudioDevice::Sink()
{
    std::lock_guard lock(FLock);
    const auto now = Clock::now();
    if (!FSink) {
        FSink = OpenAudioSink(FChoice);
        FOpened = FSink.get();
        FLastAttempt = now;
    } else if (FChoice != AudioChoice::Null && now - FLastAttempt >= ReconnectEvery && FSink->Kind() == "null" &&
               FSink->HeardPosition() >= FSink->WrittenPosition()) {
        // Silent for want of a sound server, and nothing is playing: a server
        // that came (back) meanwhile takes over, continuing the positions.
        FLastAttempt = now;
        if (auto sink = PulseAudioSink::Connect(std::chrono::milliseconds(500), FSink->WrittenPosition())) {
            FRetired.push_back(std::move(FSink));
            FSink = std::move(sink);
            FOpened = FSink.get();
        }
    }
    return *FSink;
}

} // namespace runtime

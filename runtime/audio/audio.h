// Sound output for the speech engines: 16-bit mono PCM at 22050 Hz.
//
// An AudioSink plays what the engine writes and says which sample is being
// heard now, so word events can be released when their sound reaches the
// listener rather than when it was synthesised. Positions count samples from
// the moment the sink was made and never go back; after a Flush new samples
// continue from the position being heard.
//
// Two sinks: the sound server through libpulse (PulseAudio, or PipeWire's
// PulseAudio service), and a silent sink clocked by steady_clock for machines
// without one. QUELVOX_AUDIO=pulse|null chooses; unset means the sound server
// when one answers, else silence. QUELVOX_NULL_SPEED=N runs the silent clock N
// times faster than real time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wave_file.h"

namespace runtime {

class AudioSink {
public:
    virtual ~AudioSink() = default;

    // Appends Count samples, blocking while the sink holds its limit of
    // unheard sound. Returns false, having dropped the rest, as soon as
    // Cancelled() answers true (asked at least every 10 ms while blocked).
    virtual bool Write(const int16_t *Samples, size_t Count, const std::function<bool()> &Cancelled) = 0;
    // Position just after the last sample written.
    virtual uint64_t WrittenPosition() = 0;
    // Position of the sample being heard now; never beyond WrittenPosition.
    virtual uint64_t HeardPosition() = 0;
    // Samples per second of wall time at which HeardPosition advances.
    virtual double ClockRate() const { return SpeechSampleRate; }
    // Drops everything written but not yet heard; sound stops at once.
    virtual void Flush() = 0;
    // Drops what was written after Position, never what is being heard;
    // later samples follow on from there. What a sink has passed on to the
    // sound server already goes with the flush of everything not yet heard.
    virtual void Truncate(uint64_t Position) = 0;
    // No more samples follow for now: play out what is held even if it is
    // less than the sink would normally wait for.
    virtual void EndOfData() = 0;
    // "pulse" or "null": what is actually playing the sound now.
    virtual std::string Kind() = 0;
};

// The silent sink: HeardPosition advances with steady_clock (times Speed)
// while samples are waiting, and holds when there are none. It stores no
// samples, only counts them.
class NullAudioSink : public AudioSink {
public:
    explicit NullAudioSink(double Speed = 1.0, double BufferSeconds = 1.0);
    bool Write(const int16_t *Samples, size_t Count, const std::function<bool()> &Cancelled) override;
    uint64_t WrittenPosition() override;
    uint64_t HeardPosition() override;
    double ClockRate() const override { return SpeechSampleRate * FSpeed; }
    void Flush() override;
    void Truncate(uint64_t Position) override;
    void EndOfData() override {}
    std::string Kind() override { return "null"; }

private:
    using Clock = std::chrono::steady_clock;
    uint64_t HeardLocked(Clock::time_point Now) const;

    std::mutex FLock;
    std::condition_variable FFlushed;
    const double FSpeed;
    const uint64_t FCapacity;
    uint64_t FWritten = 0;
    uint64_t FAnchorHeard = 0;
    Clock::time_point FAnchorTime;
};

// Which output a speech destination asked for.
enum class AudioChoice { Auto, Pulse, Null };

// QUELVOX_AUDIO read now: "pulse", "null", anything else Auto.
AudioChoice AudioChoiceFromEnvironment();
// QUELVOX_NULL_SPEED read now (default 1; values that are not a positive number give 1).
double NullSpeedFromEnvironment();

// Opens a sink for Choice. Auto and Pulse try the sound server (Pulse waits
// longer for an answer); when it does not answer, the silent sink is used.
// The sound server's sink falls back to silence by itself if the server goes
// away while it plays, so speech ends on time whatever happens to the server.
std::unique_ptr<AudioSink> OpenAudioSink(AudioChoice Choice);

// A sound output opened on first use: making one costs nothing, the sound
// server is contacted when the first sample is due (on the speech worker,
// never on the caller's thread). When it plays silently for want of a server
// (none answered, or it went away), a later text finds a server that has
// come (back) and plays through it again.
class AudioDevice {
public:
    explicit AudioDevice(AudioChoice Choice) : FChoice(Choice) {}
    AudioChoice Choice() const { return FChoice; }
    // The sink for a text about to start, opened now if it was not yet.
    AudioSink &Sink();
    // The sink if it was opened, else null; never waits for an opening.
    // Positions continue from one sink to the next.
    AudioSink *Opened() { return FOpened.load(); }

private:
    std::mutex FLock;
    const AudioChoice FChoice;
    std::unique_ptr<AudioSink> FSink;
    // Sinks replaced by a later one; kept, since other threads may still be asking them.
    std::vector<std::unique_ptr<AudioSink>> FRetired;
    std::atomic<AudioSink *> FOpened{nullptr};
    std::chrono::steady_clock::time_point FLastAttempt;
};

} // namespace runtime

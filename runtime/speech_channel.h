// The speaking pipeline behind one voice object of the SAPI stand-ins.
//
// Speak hands text to the espeak-ng worker and returns at once. The worker
// writes samples into the destination chosen for that text (a sound device or
// a wave file) and reports where each word begins; a dispatcher thread of the
// channel releases every event when its first sample is heard (at once for a
// file, which has no clock) by posting it to the owner's message queue. The
// owner's handler therefore runs on the owner's thread, in step with the sound.
//
// Purge ends what is being spoken and everything queued, within one
// synthesiser callback; events of purged speech that are still in the owner's
// queue are dropped when they come up (a generation count tells them apart).
// Destroying the channel stops it the same way and joins its thread; no
// handler runs after the destructor returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio.h"
#include "espeak_worker.h"
#include "messages.h"

namespace runtime {

struct SpeechEvent {
    enum Type { StreamStart, Word, StreamEnd } Kind;
    uint32_t Stream = 0;       // 1, 2, ... per channel, as returned by Speak
    uint64_t Sample = 0;       // samples since the stream's first sample
    uint32_t Position = 0;     // Word: where the word begins in the caller's text
    uint32_t Length = 0;       // Word: its length, in the same units
    bool Completed = false;    // StreamEnd: the whole text was spoken
    bool QueueEmpty = false;   // StreamEnd: nothing else is waiting to be spoken
    uint64_t SinkPosition = 0; // where the event stands on its sound device's clock (0 for files)
};

// Where the samples of one text go.
struct SpeechDestination {
    std::shared_ptr<AudioDevice> Device;  // timed by what is heard
    std::shared_ptr<WaveFileWriter> File; // events released as produced
    // Neither: the samples are dropped, events released as produced.
};

class SpeechChannel {
public:
    using Handler = std::function<void(const SpeechEvent &)>;

    // Made on the owner's thread; OnEvent runs there.
    explicit SpeechChannel(Handler OnEvent);
    ~SpeechChannel();
    SpeechChannel(const SpeechChannel &) = delete;
    SpeechChannel &operator=(const SpeechChannel &) = delete;

    // Queues Text behind what is already queued; returns its stream number.
    uint32_t Speak(std::unique_ptr<SpeechText> Text, const SynthSettings &Settings, SpeechDestination Destination);
    // Ends the current text and drops every queued one; sound stops at once.
    void Purge();
    // True when nothing is queued, being spoken, or waiting to be heard.
    bool Idle();
    // Waits up to TimeoutMs for Idle; returns Idle.
    bool WaitIdle(int TimeoutMs);

    struct Core;

private:
    std::shared_ptr<Core> FCore;
};

} // namespace runtime

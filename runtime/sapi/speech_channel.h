// The speaking pipeline behind one voice object of the SAPI stand-ins.
//
// Speak hands text to the worker of its voice's engine (espeak-ng or
// Festival) and returns at once. The worker writes samples into the
// destination chosen for that text (a sound device or
// a wave file) and reports where each word begins; a dispatcher thread of the
// channel releases every event when its first sample is heard (at once for a
// file, which has no clock) by posting it to the owner's message queue. The
// owner's handler therefore runs on the owner's thread, in step with the sound.
//
// Purge ends what is being spoken and everything queued, within one
// synthesiser callback; events of purged speech that are still in the owner's
// queue are dropped when they come up (a count of purges tells them apart).
// Destroying the channel stops it the same way and joins its thread; no
// handler runs after the destructor returned.
//
// ChangeRate changes the speed of what is being heard from its next word on:
// the sound of the word being heard plays out, what was synthesised after it
// is dropped, and synthesis goes on from that word at the new rate, with
// positions still counted in the caller's text and stream numbers unchanged
// (the owner sees one stream, without a second start).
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
    // Samples per second of Sample: a wave file's own rate, else the device's.
    int Rate = SpeechSampleRate;
};

// Where the samples of one text go.
struct SpeechDestination {
    std::shared_ptr<AudioDevice> Device;  // timed by what is heard
    std::shared_ptr<WaveFileWriter> File; // events released as produced
    // Neither: the samples are dropped, events released as produced.
};

// Makes the text of one Speak again, beginning at the character that stands
// at From in the caller's text (0: the whole text).
using SpeechTextSource = std::function<std::unique_ptr<SpeechText>(uint32_t From)>;

class SpeechChannel {
public:
    using Handler = std::function<void(const SpeechEvent &)>;

    // Made on the owner's thread; OnEvent runs there.
    explicit SpeechChannel(Handler OnEvent);
    ~SpeechChannel();
    SpeechChannel(const SpeechChannel &) = delete;
    SpeechChannel &operator=(const SpeechChannel &) = delete;

    // Queues the text behind what is already queued; returns its stream number.
    uint32_t Speak(SpeechTextSource Text, const SynthSettings &Settings, SpeechDestination Destination);
    // Ends the current text and drops every queued one; sound stops at once.
    void Purge();
    // Speech to a sound device goes on at WordsPerMinute from the next word
    // to be heard; texts queued behind it take the rate too. Applied when the
    // owner next processes its messages, so a quick series of changes costs
    // one restart. Texts spoken into files keep their rate.
    void ChangeRate(int WordsPerMinute);
    // True when nothing is queued, being spoken, or waiting to be heard.
    bool Idle();
    // Waits up to TimeoutMs for Idle; returns Idle. Returns false at once
    // when more sound than that is still to be heard.
    bool WaitIdle(int TimeoutMs);
    // Whether events were posted to the owner that its thread has not run
    // yet (a text that fell silent a moment ago).
    bool Undelivered() const;

    struct Core;

private:
    std::shared_ptr<Core> FCore;
};

// For tests that must see every event whatever the scheduling: Observer runs
// on the owner's thread right after each event's handler, so that what the
// handler wrote can be read once per event (null: none).
namespace testing {
void ObserveEvents(SpeechChannel::Handler Observer);
} // namespace testing

} // namespace runtime

#include "speech_channel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace runtime {

namespace {

// Longest a dispatcher sleeps before it looks at the sink's clock again.
constexpr auto LongestNap = std::chrono::milliseconds(4);
// How long events of a file are gathered before they go to the owner.
constexpr auto FileGather = std::chrono::milliseconds(2);

// What the owner's thread sees: whether the channel still exists and which
// generation of speech it accepts. Touched on the owner's thread only.
struct Guard {
    bool Alive = true;
    uint64_t Generation = 0;
    SpeechChannel::Handler OnEvent;
};

struct Pending {
    uint64_t Generation;
    SpeechEvent Event;
    std::shared_ptr<AudioDevice> Device; // null: release at once
    uint64_t At;                         // sink position at which it is heard
};

} // namespace

struct SpeechChannel::Core {
    Core(Handler OnEvent) : Owner(platform::OwnerQueue::ForCurrentThread()), G(std::make_shared<Guard>())
    {
        G->OnEvent = std::move(OnEvent);
    }

    void Dispatch();
    // EndsJob: the job's last event; the job stops counting as outstanding
    // in the same step, so its release sees exactly what still follows.
    void Push(uint64_t Gen, const SpeechEvent &Event, const std::shared_ptr<AudioDevice> &Device, uint64_t At,
              bool EndsJob = false);
    void FinishJob(uint64_t Gen);
    bool IdleLocked() const { return Outstanding == 0 && Events.empty() && Batch.empty(); }
    void StopDispatcher();

    std::mutex Lock;
    std::condition_variable Changed;
    std::condition_variable BecameIdle;
    std::atomic<uint64_t> Generation{0};
    std::atomic<bool> Stopping{false};
    uint32_t NextStream = 1;
    uint64_t Outstanding = 0; // jobs of the current generation not finished
    std::deque<Pending> Events;
    std::vector<std::pair<uint64_t, SpeechEvent>> Batch; // released, not yet posted
    std::shared_ptr<AudioDevice> LastDevice;
    platform::OwnerQueue Owner;
    std::shared_ptr<Guard> G;

    std::mutex ThreadLock;
    std::thread Dispatcher;
};

namespace {

// Channels still alive when the process exits are stopped before the worker.
std::mutex GLiveLock;
std::set<SpeechChannel::Core *> *GLive = nullptr;

void StopLiveChannels()
{
    std::set<SpeechChannel::Core *> live;
    {
        std::lock_guard lock(GLiveLock);
        if (GLive)
            live = *GLive;
    }
    for (auto *core : live)
        core->StopDispatcher();
}

class JobTarget : public SynthTarget {
public:
    JobTarget(std::shared_ptr<SpeechChannel::Core> C, uint64_t Gen, uint32_t Stream, SpeechDestination Dest)
        : FCore(std::move(C)), FGen(Gen), FStream(Stream), FDest(std::move(Dest))
    {}

    bool Cancelled() override
    {
        return FCore->Generation.load() != FGen || FCore->Stopping.load() || EspeakWorker::Aborting();
    }

    void Begin() override
    {
        FBegun = true;
        if (FDest.Device) {
            FSink = &FDest.Device->Sink();
            FBase = FSink->WrittenPosition();
        }
        SpeechEvent e{SpeechEvent::StreamStart};
        e.Stream = FStream;
        FCore->Push(FGen, e, FSink ? FDest.Device : nullptr, FBase);
    }

    bool Samples(const int16_t *Data, size_t Count) override
    {
        if (FSink)
            return FSink->Write(Data, Count, [this] { return Cancelled(); });
        if (FDest.File)
            FDest.File->Write(Data, Count);
        return !Cancelled();
    }

    void Word(uint64_t Sample, uint32_t Pos, uint32_t Len) override
    {
        SpeechEvent e{SpeechEvent::Word};
        e.Stream = FStream;
        e.Sample = Sample;
        e.Position = Pos;
        e.Length = Len;
        FCore->Push(FGen, e, FSink ? FDest.Device : nullptr, FBase + Sample);
    }

    void Finish(uint64_t Samples, bool Completed) override
    {
        if (FBegun) {
            if (FSink)
                FSink->EndOfData();
            SpeechEvent e{SpeechEvent::StreamEnd};
            e.Stream = FStream;
            e.Sample = Samples;
            e.Completed = Completed;
            FCore->Push(FGen, e, FSink ? FDest.Device : nullptr, FBase + Samples, true);
        } else {
            FCore->FinishJob(FGen);
        }
    }

private:
    std::shared_ptr<SpeechChannel::Core> FCore;
    const uint64_t FGen;
    const uint32_t FStream;
    const SpeechDestination FDest;
    AudioSink *FSink = nullptr;
    uint64_t FBase = 0;
    bool FBegun = false;
};

} // namespace

void SpeechChannel::Core::Push(uint64_t Gen, const SpeechEvent &Event, const std::shared_ptr<AudioDevice> &Device,
                               uint64_t At, bool EndsJob)
{
    std::lock_guard lock(Lock);
    if (Gen != Generation.load())
        return;
    // Only a new head changes what the dispatcher waits for.
    const bool wake = Events.empty();
    Events.push_back(Pending{Gen, Event, Device, At});
    if (Device)
        Events.back().Event.SinkPosition = At;
    if (EndsJob && Outstanding > 0)
        --Outstanding;
    if (wake)
        Changed.notify_all();
}

void SpeechChannel::Core::FinishJob(uint64_t Gen)
{
    std::lock_guard lock(Lock);
    if (Gen != Generation.load() || Outstanding == 0)
        return;
    --Outstanding;
    if (IdleLocked())
        BecameIdle.notify_all();
}

void SpeechChannel::Core::Dispatch()
{
    using SteadyClock = std::chrono::steady_clock;
    auto lastPost = SteadyClock::now() - std::chrono::seconds(1);
    // Everything released together goes to the owner in one message.
    auto post = [&] {
        if (Batch.empty())
            return;
        Owner.Post([g = G, batch = std::move(Batch)] {
            for (const auto &[gen, e] : batch) {
                if (!g->Alive || g->Generation != gen || !g->OnEvent)
                    continue;
                // A copy: the handler may end the channel it belongs to.
                const Handler handler = g->OnEvent;
                handler(e);
            }
        });
        Batch.clear();
        lastPost = SteadyClock::now();
        if (IdleLocked())
            BecameIdle.notify_all();
    };
    std::unique_lock lock(Lock);
    while (!Stopping) {
        if (Events.empty()) {
            post();
            Changed.wait(lock);
            continue;
        }
        Pending &next = Events.front();
        if (next.Device) {
            AudioSink *sink = next.Device->Opened();
            // A word (or a stream's start) is heard once its first sample has
            // begun to play; a stream's end once its last sample has played.
            const uint64_t due = next.Event.Kind == SpeechEvent::StreamEnd ? next.At : next.At + 1;
            const uint64_t heard = sink ? sink->HeardPosition() : due;
            if (heard < due) {
                post();
                const double seconds = static_cast<double>(due - heard) / sink->ClockRate();
                const auto wait =
                    std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
                Changed.wait_for(lock, std::min<SteadyClock::duration>(wait, LongestNap));
                continue;
            }
        } else if (Batch.empty()) {
            // Events of a file have no clock to keep: gathering them for a
            // moment spares the owner a wake-up for every word.
            const auto since = SteadyClock::now() - lastPost;
            if (since < FileGather) {
                Changed.wait_for(lock, FileGather - since);
                continue;
            }
        }
        Pending p = std::move(Events.front());
        Events.pop_front();
        if (p.Event.Kind == SpeechEvent::StreamEnd)
            p.Event.QueueEmpty = Outstanding == 0 && Events.empty();
        Batch.emplace_back(p.Generation, p.Event);
    }
}

void SpeechChannel::Core::StopDispatcher()
{
    {
        std::lock_guard lock(Lock);
        Stopping = true;
        ++Generation;
        Outstanding = 0;
        Events.clear();
        Batch.clear();
        Changed.notify_all();
        BecameIdle.notify_all();
    }
    std::lock_guard lock(ThreadLock);
    if (Dispatcher.joinable())
        Dispatcher.join();
}

SpeechChannel::SpeechChannel(Handler OnEvent) : FCore(std::make_shared<Core>(std::move(OnEvent)))
{
    // The worker first, so that at exit the channels stop before it does.
    EspeakWorker::Instance();
    {
        std::lock_guard lock(GLiveLock);
        if (!GLive) {
            GLive = new std::set<Core *>();
            std::atexit(StopLiveChannels);
        }
        GLive->insert(FCore.get());
    }
    FCore->Dispatcher = std::thread([c = FCore.get()] { c->Dispatch(); });
}

SpeechChannel::~SpeechChannel()
{
    {
        std::lock_guard lock(GLiveLock);
        GLive->erase(FCore.get());
    }
    FCore->G->Alive = false;
    FCore->G->OnEvent = nullptr;
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(FCore->Lock);
        device = FCore->LastDevice;
    }
    FCore->StopDispatcher();
    if (device)
        if (AudioSink *sink = device->Opened())
            sink->Flush();
}

uint32_t SpeechChannel::Speak(std::unique_ptr<SpeechText> Text, const SynthSettings &Settings,
                              SpeechDestination Destination)
{
    uint64_t gen;
    uint32_t stream;
    {
        std::lock_guard lock(FCore->Lock);
        gen = FCore->Generation.load();
        stream = FCore->NextStream++;
        ++FCore->Outstanding;
        if (Destination.Device)
            FCore->LastDevice = Destination.Device;
    }
    SynthJob job;
    job.Text = std::move(Text);
    job.Settings = Settings;
    job.Target = std::make_shared<JobTarget>(FCore, gen, stream, std::move(Destination));
    job.Queue = FCore.get();
    EspeakWorker::Instance().Submit(std::move(job));
    return stream;
}

void SpeechChannel::Purge()
{
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(FCore->Lock);
        // A new generation first: the worker and the sink then refuse samples
        // of the old one before the sink drops what it holds.
        FCore->G->Generation = ++FCore->Generation;
        FCore->Outstanding = 0;
        FCore->Events.clear();
        FCore->Batch.clear();
        device = FCore->LastDevice;
        FCore->Changed.notify_all();
        FCore->BecameIdle.notify_all();
    }
    if (device)
        if (AudioSink *sink = device->Opened())
            sink->Flush();
}

bool SpeechChannel::Idle()
{
    std::lock_guard lock(FCore->Lock);
    return FCore->IdleLocked();
}

bool SpeechChannel::WaitIdle(int TimeoutMs)
{
    std::unique_lock lock(FCore->Lock);
    return FCore->BecameIdle.wait_for(lock, std::chrono::milliseconds(std::max(0, TimeoutMs)),
                                      [&] { return FCore->IdleLocked(); });
}

} // namespace runtime

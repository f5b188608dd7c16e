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

#include "festival_worker.h"
#include "resampler.h"
#include "wave_file.h"

namespace runtime {

namespace {

// Longest a dispatcher sleeps before it looks at the sink's clock again.
constexpr auto LongestNap = std::chrono::milliseconds(4);
// How much earlier than its sound says a text may end, for a wait that is
// answered without waiting.
constexpr double EndMarginMs = 2.0;
// How long events of a file are gathered before they go to the owner.
constexpr auto FileGather = std::chrono::milliseconds(2);

// What the owner's thread sees: whether the channel still exists and which
// speech it accepts (the count of purges). Touched on the owner's thread only.
struct Guard {
    bool Alive = true;
    uint64_t Epoch = 0;
    SpeechChannel::Handler OnEvent;
    // Messages posted to the owner and not run yet.
    std::atomic<int> Undelivered{0};
};

// The tests' observer of every delivered event (see testing::ObserveEvents).
std::mutex ObserverLock;
SpeechChannel::Handler EventObserver;

void Observe(const SpeechEvent &Event)
{
    SpeechChannel::Handler observer;
    {
        std::lock_guard lock(ObserverLock);
        observer = EventObserver;
    }
    if (observer)
        observer(Event);
}

struct Pending {
    uint64_t Epoch;
    SpeechEvent Event;
    std::shared_ptr<AudioDevice> Device; // null: release at once
    uint64_t At;                         // sink position at which it is heard
};

// One Speak whose end the owner has not been told yet.
struct Job {
    uint32_t Stream;
    uint64_t Generation; // of the synthesis now making its sound
    SpeechTextSource Source;
    SynthSettings Settings;
    SpeechDestination Destination;
    bool Heard = false;    // its start was released
    uint32_t HeardEnd = 0; // where its last released word ends
    uint64_t Base = 0;     // sink position of its first sample
    bool BaseKnown = false;
    // Samples per second its synthesis makes.
    int Rate = SpeechSampleRate;
};

} // namespace

struct SpeechChannel::Core : std::enable_shared_from_this<SpeechChannel::Core> {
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
    // Seconds of sound that must still be heard before the channel can be
    // idle: the last event waiting for its sample; 0 when nothing says.
    double SoundLeftLocked() const;
    void StopDispatcher();
    // Follows what the owner is told, for ChangeRate. Needs Lock.
    void Released(const SpeechEvent &Event);
    // The first sample of a job went to the sink at Base. Needs nothing.
    void Began(uint64_t Gen, uint32_t Stream, uint64_t Base);
    // A synthesis job for Job, from From on; Continues: the owner heard its start already.
    SynthJob MakeJob(Job &J, uint32_t From, bool Continues);
    // Hands a job to the worker of its voice's engine, making Rate samples a
    // second. One channel's texts never run on two workers at once: a job
    // for the other engine waits until the jobs with the worker are done.
    void Hand(SynthJob Job, int Rate);
    // A job handed to a worker ended; the ones waiting may go.
    void Done();
    void Release();
    void DropHeld();
    void Retune();

    std::mutex Lock;
    std::condition_variable Changed;
    std::condition_variable BecameIdle;
    // Synthesis that makes sound now; a purge or a change of rate moves it on,
    // so what an older one still makes is refused.
    std::atomic<uint64_t> Generation{0};
    // Purges so far: speech of an older epoch is never shown to the owner.
    uint64_t Epoch = 0;
    std::atomic<bool> Stopping{false};
    uint32_t NextStream = 1;
    uint64_t Outstanding = 0; // jobs of the current generation not finished
    std::deque<Pending> Events;
    std::vector<std::pair<uint64_t, SpeechEvent>> Batch; // released (with their epoch), not yet posted
    std::deque<Job> Jobs;
    std::shared_ptr<AudioDevice> LastDevice;
    int WantedRate = 0;
    bool RetunePosted = false;
    platform::OwnerQueue Owner;
    std::shared_ptr<Guard> G;

    std::mutex ThreadLock;
    std::thread Dispatcher;

    // Handing jobs to the workers (Hand, Done); a worker that is stopping
    // finishes a job inside Submit, which comes back here on the same thread.
    std::recursive_mutex HandLock;
    std::deque<std::pair<SynthJob, int>> Held;
    int InWorker = 0;
    SynthEngine WorkerEngine = SynthEngine::Espeak;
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
    // Continues: the stream began with an earlier job at sink position
    // StreamBase; this one adds its sound after it and raises no start.
    // Rate: the samples per second the synthesis makes; a file of another
    // rate gets them converted.
    JobTarget(std::shared_ptr<SpeechChannel::Core> C, uint64_t Gen, uint32_t Stream, SpeechDestination Dest,
              bool Continues, uint64_t StreamBase, int Rate)
        : FCore(std::move(C)),
          FGen(Gen),
          FStream(Stream),
          FDest(std::move(Dest)),
          FContinues(Continues),
          FRate(Rate),
          FEventRate(FDest.Device ? SpeechSampleRate
                     : FDest.File ? FDest.File->Rate()
                                  : Rate),
          FBase(StreamBase)
    {
        if (!FDest.Device && FDest.File && FEventRate != FRate)
            FConverter = std::make_unique<RateConverter>(FRate, FEventRate);
    }

    bool Cancelled() override
    {
        return FCore->Generation.load() != FGen || FCore->Stopping.load() || EspeakWorker::Aborting() ||
               FestivalWorker::Aborting();
    }

    void Begin() override
    {
        FBegun = true;
        uint64_t start = 0;
        if (FDest.Device) {
            FSink = &FDest.Device->Sink();
            start = FSink->WrittenPosition();
        }
        if (FContinues) {
            // Samples keep counting from the stream's first sample.
            FOffset = start > FBase ? start - FBase : 0;
            return;
        }
        FBase = start;
        FCore->Began(FGen, FStream, FBase);
        SpeechEvent e{SpeechEvent::StreamStart};
        e.Stream = FStream;
        e.Rate = FEventRate;
        FCore->Push(FGen, e, FSink ? FDest.Device : nullptr, FBase);
    }

    bool Samples(const int16_t *Data, size_t Count) override
    {
        if (FSink)
            return FSink->Write(Data, Count, [this] { return Cancelled(); });
        // A file that can take no more (a full disk) ends the text at once.
        bool written = true;
        if (FDest.File) {
            if (FConverter) {
                FConverted.clear();
                FConverter->Convert(Data, Count, false, FConverted);
                written = FDest.File->Write(FConverted.data(), FConverted.size());
            } else {
                written = FDest.File->Write(Data, Count);
            }
        }
        return written && !Cancelled();
    }

    void Word(uint64_t Sample, uint32_t Pos, uint32_t Len) override
    {
        SpeechEvent e{SpeechEvent::Word};
        e.Stream = FStream;
        e.Rate = FEventRate;
        e.Sample = FOffset + RateConverter::Scale(Sample, FRate, FEventRate);
        e.Position = Pos;
        e.Length = Len;
        FCore->Push(FGen, e, FSink ? FDest.Device : nullptr, FBase + e.Sample);
    }

    void Finish(uint64_t Samples, bool Completed) override
    {
        if (FBegun) {
            if (FSink)
                FSink->EndOfData();
            if (FConverter && FDest.File) {
                // What the filter still holds ends the text in the file.
                FConverted.clear();
                FConverter->Convert(nullptr, 0, true, FConverted);
                FDest.File->Write(FConverted.data(), FConverted.size());
            }
            SpeechEvent e{SpeechEvent::StreamEnd};
            e.Stream = FStream;
            e.Rate = FEventRate;
            e.Sample = FOffset + RateConverter::Scale(Samples, FRate, FEventRate);
            e.Completed = Completed;
            FCore->Push(FGen, e, FSink ? FDest.Device : nullptr, FBase + e.Sample, true);
        } else {
            FCore->FinishJob(FGen);
        }
        FCore->Done();
    }

private:
    std::shared_ptr<SpeechChannel::Core> FCore;
    const uint64_t FGen;
    const uint32_t FStream;
    const SpeechDestination FDest;
    const bool FContinues;
    const int FRate;
    const int FEventRate;
    std::unique_ptr<RateConverter> FConverter;
    std::vector<int16_t> FConverted;
    AudioSink *FSink = nullptr;
    uint64_t FBase = 0;
    uint64_t FOffset = 0;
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
    Events.push_back(Pending{Epoch, Event, Device, At});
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

void SpeechChannel::Core::Began(uint64_t Gen, uint32_t Stream, uint64_t Base)
{
    std::lock_guard lock(Lock);
    for (Job &j : Jobs) {
        if (j.Stream == Stream && j.Generation == Gen) {
            j.Base = Base;
            j.BaseKnown = true;
        }
    }
}

void SpeechChannel::Core::Released(const SpeechEvent &Event)
{
    auto job = std::find_if(Jobs.begin(), Jobs.end(), [&](const Job &J) { return J.Stream == Event.Stream; });
    if (job == Jobs.end())
        return;
    switch (Event.Kind) {
    case SpeechEvent::StreamStart:
        job->Heard = true;
        break;
    case SpeechEvent::Word:
        job->HeardEnd = Event.Position + Event.Length;
        break;
    case SpeechEvent::StreamEnd:
        Jobs.erase(job);
        break;
    }
}

SynthJob SpeechChannel::Core::MakeJob(Job &J, uint32_t From, bool Continues)
{
    J.Generation = Generation.load();
    SynthJob job;
    job.Text = J.Source(From);
    job.Settings = J.Settings;
    job.Target = std::make_shared<JobTarget>(shared_from_this(), J.Generation, J.Stream, J.Destination, Continues,
                                             J.Base, J.Rate);
    job.Queue = this;
    job.Resumed = Continues;
    return job;
}

namespace {
void SubmitTo(SynthJob Job, int Rate)
{
    if (Job.Settings.Engine == SynthEngine::Festival)
        FestivalWorker::Instance().Submit(std::move(Job), Rate);
    else
        EspeakWorker::Instance().Submit(std::move(Job));
}
} // namespace

void SpeechChannel::Core::Hand(SynthJob Job, int Rate)
{
    std::lock_guard lock(HandLock);
    if (!Held.empty() || (InWorker > 0 && Job.Settings.Engine != WorkerEngine)) {
        Held.emplace_back(std::move(Job), Rate);
        return;
    }
    ++InWorker;
    WorkerEngine = Job.Settings.Engine;
    SubmitTo(std::move(Job), Rate);
}

void SpeechChannel::Core::Done()
{
    std::lock_guard lock(HandLock);
    if (InWorker > 0)
        --InWorker;
    Release();
}

void SpeechChannel::Core::Release()
{
    std::lock_guard lock(HandLock);
    while (InWorker == 0 && !Held.empty()) {
        // Every waiting job of the next engine goes at once, in order.
        const SynthEngine engine = Held.front().first.Settings.Engine;
        std::vector<std::pair<SynthJob, int>> batch;
        while (!Held.empty() && Held.front().first.Settings.Engine == engine) {
            batch.push_back(std::move(Held.front()));
            Held.pop_front();
        }
        InWorker += static_cast<int>(batch.size());
        WorkerEngine = engine;
        for (auto &[job, rate] : batch)
            SubmitTo(std::move(job), rate);
    }
}

void SpeechChannel::Core::DropHeld()
{
    std::deque<std::pair<SynthJob, int>> dropped;
    {
        std::lock_guard lock(HandLock);
        dropped.swap(Held);
    }
    // Jobs that never reached a worker: their targets (which hold this core) go.
}

void SpeechChannel::Core::Dispatch()
{
    using SteadyClock = std::chrono::steady_clock;
    auto lastPost = SteadyClock::now() - std::chrono::seconds(1);
    // Everything released together goes to the owner in one message.
    auto post = [&] {
        if (Batch.empty())
            return;
        ++G->Undelivered;
        Owner.Post([g = G, batch = std::move(Batch)] {
            --g->Undelivered;
            for (const auto &[epoch, e] : batch) {
                if (!g->Alive || g->Epoch != epoch || !g->OnEvent)
                    continue;
                // A copy: the handler may end the channel it belongs to.
                const Handler handler = g->OnEvent;
                handler(e);
                Observe(e);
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
        Released(p.Event);
        Batch.emplace_back(p.Epoch, p.Event);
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
        Jobs.clear();
        Changed.notify_all();
        BecameIdle.notify_all();
    }
    DropHeld();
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

uint32_t SpeechChannel::Speak(SpeechTextSource Text, const SynthSettings &Settings, SpeechDestination Destination)
{
    // The sound device takes SpeechSampleRate; a file the rate of the first
    // voice spoken into it (a Festival voice's own), later texts follow it.
    int rate = SpeechSampleRate;
    if (Destination.File && !Destination.Device) {
        const int own = Settings.Engine == SynthEngine::Festival ? FestivalWorker::Instance().NativeRate(Settings.Voice)
                                                                 : SpeechSampleRate;
        rate = Destination.File->Claim(own);
        if (Settings.Engine != SynthEngine::Festival)
            rate = SpeechSampleRate; // espeak-ng makes one rate; the target converts for the file
    }
    SynthJob job;
    uint32_t stream;
    {
        std::lock_guard lock(FCore->Lock);
        stream = FCore->NextStream++;
        ++FCore->Outstanding;
        if (Destination.Device)
            FCore->LastDevice = Destination.Device;
        FCore->Jobs.push_back(Job{stream, 0, std::move(Text), Settings, std::move(Destination)});
        FCore->Jobs.back().Rate = rate;
        job = FCore->MakeJob(FCore->Jobs.back(), 0, false);
    }
    FCore->Hand(std::move(job), rate);
    return stream;
}

void SpeechChannel::ChangeRate(int WordsPerMinute)
{
    std::lock_guard lock(FCore->Lock);
    FCore->WantedRate = WordsPerMinute;
    if (FCore->RetunePosted)
        return;
    FCore->RetunePosted = true;
    FCore->Owner.Post([core = FCore] {
        if (core->G->Alive)
            core->Retune();
    });
}

void SpeechChannel::Core::Retune()
{
    std::vector<std::pair<SynthJob, int>> restarted;
    std::shared_ptr<AudioDevice> device;
    uint64_t cut = 0;
    {
        std::lock_guard lock(Lock);
        RetunePosted = false;
        const int rate = WantedRate;
        // A file may hold the sound of a later text already: no text is made
        // again while one goes into a file.
        if (Jobs.empty() || !Jobs.front().Destination.Device ||
            std::any_of(Jobs.begin(), Jobs.end(), [](const Job &J) { return J.Destination.File != nullptr; }) ||
            std::all_of(Jobs.begin(), Jobs.end(), [&](const Job &J) { return J.Settings.Rate == rate; }))
            return;
        Job &first = Jobs.front();
        device = first.Destination.Device;
        AudioSink *sink = device->Opened();
        // Where the sound being heard ends: at the first word of this text not
        // yet heard, else at its end when it is all synthesised, else at what
        // was written (only the word being heard is there yet).
        auto isOurs = [&](const Pending &P, SpeechEvent::Type Kind) {
            return P.Event.Stream == first.Stream && P.Event.Kind == Kind;
        };
        const auto word =
            std::find_if(Events.begin(), Events.end(), [&](const Pending &P) { return isOurs(P, SpeechEvent::Word); });
        const auto end = std::find_if(Events.begin(), Events.end(),
                                      [&](const Pending &P) { return isOurs(P, SpeechEvent::StreamEnd); });
        const bool keepFirst = first.Heard && word == Events.end() && end != Events.end();
        uint32_t from = 0;
        if (!first.Heard) {
            // Nothing of it was heard: it starts again where it began.
            cut = first.BaseKnown ? first.Base : sink != nullptr ? sink->WrittenPosition() : 0;
        } else if (word != Events.end()) {
            from = word->Event.Position;
            cut = word->At;
        } else if (keepFirst) {
            cut = end->At;
        } else {
            from = first.HeardEnd;
            cut = sink != nullptr ? sink->WrittenPosition() : 0;
        }
        // A new generation first: the worker and the sink then refuse samples
        // of the old one before the sink drops what follows the cut.
        ++Generation;
        if (keepFirst) {
            Pending ending = *end;
            Events.clear();
            Events.push_back(ending);
        } else {
            Events.clear();
        }
        Outstanding = 0;
        for (size_t i = keepFirst ? 1 : 0; i < Jobs.size(); ++i) {
            Job &j = Jobs[i];
            j.Settings.Rate = rate;
            const bool continues = i == 0 && j.Heard;
            restarted.emplace_back(MakeJob(j, i == 0 ? from : 0, continues), j.Rate);
            ++Outstanding;
        }
        if (IdleLocked())
            BecameIdle.notify_all();
        Changed.notify_all();
    }
    if (AudioSink *sink = device->Opened())
        sink->Truncate(cut);
    // What waited for a worker is among the restarted jobs.
    DropHeld();
    for (auto &[job, jobRate] : restarted)
        Hand(std::move(job), jobRate);
}

void SpeechChannel::Purge()
{
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(FCore->Lock);
        // A new generation first: the worker and the sink then refuse samples
        // of the old one before the sink drops what it holds.
        ++FCore->Generation;
        FCore->G->Epoch = ++FCore->Epoch;
        FCore->Outstanding = 0;
        FCore->Events.clear();
        FCore->Batch.clear();
        FCore->Jobs.clear();
        device = FCore->LastDevice;
        FCore->Changed.notify_all();
        FCore->BecameIdle.notify_all();
    }
    FCore->DropHeld();
    if (device)
        if (AudioSink *sink = device->Opened())
            sink->Flush();
}

bool SpeechChannel::Idle()
{
    std::lock_guard lock(FCore->Lock);
    return FCore->IdleLocked();
}

double SpeechChannel::Core::SoundLeftLocked() const
{
    if (Events.empty() || !Events.back().Device)
        return 0;
    AudioSink *sink = Events.back().Device->Opened();
    if (sink == nullptr)
        return 0;
    const uint64_t heard = sink->HeardPosition();
    const uint64_t at = Events.back().At;
    return at > heard ? static_cast<double>(at - heard) / sink->ClockRate() : 0;
}

bool SpeechChannel::Undelivered() const
{
    return FCore->G->Undelivered.load() > 0;
}

bool SpeechChannel::WaitIdle(int TimeoutMs)
{
    std::unique_lock lock(FCore->Lock);
    // The owner polls with a short wait on every tick while it reads: when
    // more sound than the wait is still to be heard the answer is known
    // now, and its thread goes back to its own work (the margin covers a
    // sound server's clock correcting itself forward).
    if (!FCore->IdleLocked() && FCore->SoundLeftLocked() * 1000.0 > static_cast<double>(TimeoutMs) + EndMarginMs)
        return false;
    return FCore->BecameIdle.wait_for(lock, std::chrono::milliseconds(std::max(0, TimeoutMs)),
                                      [&] { return FCore->IdleLocked(); });
}

void testing::ObserveEvents(SpeechChannel::Handler Observer)
{
    std::lock_guard lock(ObserverLock);
    EventObserver = std::move(Observer);
}

} // namespace runtime

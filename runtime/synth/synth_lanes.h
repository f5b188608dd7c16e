// Jobs of many queues on one synthesiser thread, taking turns.
//
// Each synthesiser is driven by one worker thread that makes every call into
// it. Jobs of one queue (one voice object) run in submission order; the
// queues with work take turns, one step (a piece, a sentence) each. A job
// leaves its lane only once its step says it is over, so a Submit meanwhile
// finds the lane and keeps the order. Requests (work that other threads need
// done on the worker) go before the next step.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "synth_job.h"

namespace runtime {

// EntryT is what a lane queues: a SynthJob named Job and whatever else the
// worker keeps with it. ProgressT is what the worker keeps of the lane's
// front job between its steps.
template <typename EntryT, typename ProgressT> struct SynthLanes {
    struct Lane {
        const void *Queue;
        std::deque<EntryT> Jobs;
        bool Begun = false; // the front job's target heard Begin
        ProgressT Progress{};
    };

    std::mutex Lock;
    std::condition_variable Wake;
    std::list<Lane> Lanes; // one per queue with jobs waiting; the front one has the turn
    std::deque<std::function<void()>> Requests;
    bool Stopping = false;
    bool Started = false; // the synthesiser initialised (or failed to); Initialised tells
    std::condition_variable Initialised;
    std::thread Thread;

    // Queues Entry behind the jobs of its queue. Once stopping, its target
    // hears at once that it ended.
    void Submit(EntryT Entry)
    {
        std::unique_lock lock(Lock);
        if (Stopping) {
            lock.unlock();
            Entry.Job.Target->Finish(0, false);
            return;
        }
        auto lane = std::find_if(Lanes.begin(), Lanes.end(), [&](const Lane &L) { return L.Queue == Entry.Job.Queue; });
        if (lane == Lanes.end()) {
            Lanes.push_back(Lane{Entry.Job.Queue, {}, false, ProgressT{}});
            lane = std::prev(Lanes.end());
        }
        lane->Jobs.push_back(std::move(Entry));
        Wake.notify_all();
    }

    // The lock, held once the synthesiser has started.
    std::unique_lock<std::mutex> AfterStart()
    {
        std::unique_lock lock(Lock);
        Initialised.wait(lock, [&] { return Started; });
        return lock;
    }

    // The worker's loop, until Stop. Step(Lane &, EntryT &) does one step of
    // the front lane's front job and answers true when that job is over (its
    // target told). Jobs left at the stop are dropped and their targets told,
    // with Produced(Progress) the samples a begun one had.
    template <typename StepFn, typename ProducedFn> void Serve(StepFn Step, ProducedFn Produced)
    {
        std::unique_lock lock(Lock);
        for (;;) {
            Wake.wait(lock, [&] { return Stopping || !Requests.empty() || !Lanes.empty(); });
            if (Stopping)
                break;
            if (!Requests.empty()) {
                auto request = std::move(Requests.front());
                Requests.pop_front();
                lock.unlock();
                request();
                lock.lock();
                continue;
            }
            Lane &lane = Lanes.front();
            EntryT &entry = lane.Jobs.front();
            lock.unlock();

            const bool finished = Step(lane, entry);

            lock.lock();
            if (finished) {
                // The job goes only now, so a Submit meanwhile found its lane.
                SynthJob done = std::move(lane.Jobs.front().Job);
                lane.Jobs.pop_front();
                lane.Begun = false;
                lane.Progress = ProgressT{};
                lock.unlock();
                done = SynthJob{}; // released outside the lock: targets may do work on release
                lock.lock();
            }
            // Turns: after one step the next queue with work goes first.
            if (Lanes.front().Jobs.empty())
                Lanes.pop_front();
            else if (Lanes.size() > 1)
                Lanes.splice(Lanes.end(), Lanes, Lanes.begin());
        }
        // Whatever is left is dropped; its targets hear that it ended.
        auto lanes = std::move(Lanes);
        auto requests = std::move(Requests);
        lock.unlock();
        for (auto &request : requests)
            request();
        for (auto &lane : lanes)
            for (auto &entry : lane.Jobs)
                entry.Job.Target->Finish(lane.Begun ? Produced(lane.Progress) : 0, false);
        lanes.clear();
    }

    // Ends the loop (Abort tells the step under way and blocked targets to
    // give up) and joins the thread.
    void Stop(std::atomic<bool> &Abort)
    {
        {
            std::lock_guard lock(Lock);
            if (Stopping)
                return;
            Stopping = true;
            Abort = true;
            Wake.notify_all();
        }
        if (Thread.joinable())
            Thread.join();
    }
};

// The process's worker W, made and its thread started (running its state's
// Run) on first use. Never destroyed: threads of voice objects that outlive
// main may still reach it. The thread is stopped and joined at exit.
template <typename W> W &ProcessWorker()
{
    static W *worker = [] {
        auto *w = new W();
        w->FState->Thread = std::thread([s = w->FState] { s->Run(); });
        std::atexit([] { ProcessWorker<W>().Shutdown(); });
        return w;
    }();
    return *worker;
}

} // namespace runtime

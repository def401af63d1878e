#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

// What the pool runs: a member's jobs, one at a time, in the order posted.
// Threads: runJob() on the worker that claimed the member, without the pool's
// lock; the rest under the pool's lock, on its workers.
class FarJobs
{
public:
    // A posted job waits to be run.
    virtual bool hasJob() const noexcept = 0;
    // When the waiting job's result is needed (monotonic ns).
    virtual int64_t nextDue() const noexcept = 0;
    // Runs the waiting job.
    virtual void runJob() noexcept = 0;
    // After runJob(): moves the member's schedule on.
    virtual void jobDone() noexcept = 0;
    // When the member's next job is expected (0: no guess), given the time.
    virtual int64_t nextExpected (int64_t now) noexcept = 0;
    // The real-time priority of the thread that posts the jobs (0: none,
    // -1: not known yet); workers keep below it.
    virtual int posterPriority() const noexcept = 0;

    // Members whose jobs come in rounds with one heavy job each get turns
    // 0..kTurns - 1, as evenly as the members attached allow: a member
    // that takes its heavy job in the round of its turn keeps it apart
    // from the others'. Set by the first attach(), before the member's first
    // job; kept when it attaches again (a host preparing it again for a
    // bounce hears the same samples).
    static constexpr int kTurns = 16;
    int turn() const noexcept { return std::max (assignedTurn, 0); }

protected:
    ~FarJobs() = default;

private:
    friend class FarWorkerPool;
    bool claimed = false; // a worker runs one of its jobs (the pool's lock)
    int assignedTurn = -1;
};

// One set of far-convolution workers for the whole process, as many as there
// are processors to run them (never more than members), however many live
// stages the host loads. Each fragment job is due when its member says; an idle worker takes the job due first, so a stage whose work
// is late or heavy holds up no other stage's, and workers never outnumber
// the cores they compete for with the host.
//
// Workers run at real-time priority 40 where allowed, or one below the
// host's audio thread when the host runs it at a lower real-time priority
// (and at normal priority when it runs it at 1).
//
// A worker sleeps until the next fragment is due (as each member's
// schedule predicts), so in steady real-time use the audio side posts no
// wake-up: wakeIfNeeded() makes the system call only when no worker is awake
// or due to look soon.
//
// Threads: attach() and detach() on non-audio threads (a member's prepare
// and destructor); wakeIfNeeded() and wake() on the audio side, lock-free;
// the rest on the pool's workers. `lock` guards the members, their claims and
// their schedules; the audio side never takes it. The threads start with the
// first member and end with the last, so a plug-in module unloads with none.
class FarWorkerPool
{
public:
    static FarWorkerPool& instance();

    // False when no worker could be started.
    bool attach (FarJobs& c);
    // Returns once no worker runs a job of c.
    void detach (FarJobs& c) noexcept;

    // After a job was posted at postedAt: wakes a worker unless one is awake
    // or wakes by itself within slackNs of it. True when it made the call.
    bool wakeIfNeeded (int64_t postedAt, int64_t slackNs) noexcept;
    // Wakes a worker unless one is awake (a wait on the audio side).
    void wake() noexcept { wakeIfNeeded (0, -1); }

    int workerCount() const noexcept { return running.load (std::memory_order_relaxed); }
    // Workers the process would have: the processors it may run on.
    static int coreCount() noexcept;

    ~FarWorkerPool();

private:
    FarWorkerPool();
    static constexpr int kMaxWorkers = 64;
    struct Worker
    {
        pthread_t thread {};
        // When it wakes by itself: 0 while it is awake, the maximum while it
        // waits to be woken. Read by the audio side.
        std::atomic<int64_t> sleepsUntil { 0 };
        int appliedPriority = -1;
    };
    void loop (Worker& self) noexcept;
    bool wakeUnlessAwake (int64_t postedAt, int64_t slackNs, const Worker* except) noexcept;
    void stopAll() noexcept;
    // Under lock: the member whose next job is due first and nobody runs.
    FarJobs* pickLocked (bool& more) noexcept;
    // Under lock: when the next fragment is expected from any member (0: none).
    int64_t nextExpectedLocked (int64_t now) noexcept;
    int wantedPriorityLocked() const noexcept;

    std::mutex lifecycle; // serialises attach and detach
    std::mutex lock;
    std::condition_variable released; // a member's job ended
    std::vector<FarJobs*> members;
    // Never moved, so the audio side may read the first `running` entries
    // while another member attaches.
    Worker workers[kMaxWorkers];
    struct Sem;
    std::unique_ptr<Sem> sem;
    std::atomic<int> running { 0 };
    std::atomic<bool> quit { false };
    bool realtimeAllowed = false;
    int basePolicy = 0, basePriority = 0;
};

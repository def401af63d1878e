/*
 * Runs the members' waiting jobs on threads that share one semaphore: a worker picks a job under
 * `lock`, runs it with the lock released, then takes the lock again to record the end. attach()
 * adds threads as members arrive; detach() waits out a running job and joins the threads once no
 * member is left. Both hold `lifecycle` from start to end and take `lock` inside it. An idle
 * worker publishes its wake time, looks for jobs once more and only then sleeps, and the posting
 * side reads those times to decide whether a post is needed.
 */
#include "core/dsp/FarWorkerPool.h"

#include "core/dsp/ConvolverSupport.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

namespace
{
// Larger than every real wake time, so std::min passes over workers that sleep without one.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
}

struct FarWorkerPool::Sem
{
    // The count starts at 0, so a worker that finds no job blocks until somebody posts.
    sem_t sem {};
    bool ready = false;
    Sem() { ready = sem_init (&sem, 0, 0) == 0; }
    ~Sem()
    {
        if (ready)
            sem_destroy (&sem);
    }
};

FarWorkerPool& FarWorkerPool::instance()
{
    static FarWorkerPool pool;
    return pool;
}

FarWorkerPool::FarWorkerPool()
    : sem (std::make_unique<Sem>())
{
}

FarWorkerPool::~FarWorkerPool() { stopAll(); }

int FarWorkerPool::coreCount() noexcept
{
    cpu_set_t set;
    CPU_ZERO (&set);
    // Counts the processors this process may use: an affinity mask of 4 out of 16 gives 4.
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return std::max (1, CPU_COUNT (&set));
    return 1;
}

bool FarWorkerPool::attach (FarJobs& c)
{
    std::lock_guard<std::mutex> life (lifecycle);
    if (! sem->ready)
        return false;
    {
        std::lock_guard<std::mutex> guard (lock);
        c.claimed = false;
        if (c.assignedTurn < 0)
        {
            int used[FarJobs::kTurns] {};
            for (const FarJobs* m : members)
                ++used[m->turn()];
            // Takes the first of the least used turns: with members on turns 0 and 2, a new one
            // gets turn 1.
            c.assignedTurn = (int) (std::min_element (used, used + FarJobs::kTurns) - used);
        }
        members.push_back (&c);
    }
    int count = running.load (std::memory_order_relaxed);
    if (count == 0)
    {
        // Read only while no worker exists, so running workers never see these three fields
        // change.
        const auto tp = convolver::tailThreadPolicy();
        realtimeAllowed = tp.policy != SCHED_OTHER;
        basePolicy = tp.policy;
        basePriority = tp.priority;
    }
    // Reading members without `lock` is fine here: it changes only under `lifecycle`, which is
    // held. 5 members on 8 processors want 5 workers; 100 members on 128 stop at 64.
    const int wanted = std::min ({ (int) members.size(), coreCount(), kMaxWorkers });
    while (count < wanted)
    {
        Worker& w = workers[count];
        w.sleepsUntil.store (0);
        pthread_attr_t attr;
        if (pthread_attr_init (&attr) != 0)
            break;
        if (realtimeAllowed)
        {
            sched_param param {};
            param.sched_priority = basePriority;
            pthread_attr_setschedpolicy (&attr, basePolicy);
            pthread_attr_setschedparam (&attr, &param);
            // Without this the new thread inherits its creator's scheduling and ignores the two
            // attributes set above.
            pthread_attr_setinheritsched (&attr, PTHREAD_EXPLICIT_SCHED);
        }
        w.appliedPriority = realtimeAllowed ? basePriority : 0;
        const bool made = pthread_create (
                              &w.thread, &attr, [] (void* self) -> void*
                              {
                                  FarWorkerPool& pool = instance();
                                  pool.loop (*static_cast<Worker*> (self));
                                  return nullptr; },
                              &w)
                          == 0;
        pthread_attr_destroy (&attr);
        if (! made)
            break;
        // Released after the entry is set up, so whoever loads the count with acquire finds that
        // many entries ready to read.
        running.store (++count, std::memory_order_release);
    }
    // Fewer workers than wanted still serve every member; only having none is a failure, and then
    // the pointer to c must not stay behind.
    if (count > 0)
        return true;
    std::lock_guard<std::mutex> guard (lock);
    members.erase (std::remove (members.begin(), members.end(), &c), members.end());
    return false;
}

void FarWorkerPool::detach (FarJobs& c) noexcept
{
    std::lock_guard<std::mutex> life (lifecycle);
    bool last = false;
    {
        std::unique_lock<std::mutex> guard (lock);
        const auto it = std::find (members.begin(), members.end(), &c);
        if (it == members.end())
            return;
        // Erased before the wait, so no worker can pick c again and at most the job now running is
        // waited for. The wait gives up `lock`, which that worker needs to clear the claim.
        members.erase (it);
        released.wait (guard, [&c]
            { return ! c.claimed; });
        last = members.empty();
    }
    // The last member gone: no thread may outlive the code it runs.
    if (last)
        stopAll();
}

void FarWorkerPool::stopAll() noexcept
{
    const int count = running.load (std::memory_order_relaxed);
    if (count == 0)
        return;
    // Set before the posts, so a worker woken by one sees it and ends. Each worker takes at most
    // one of them, hence one post per worker. `lock` must be free here, as workers take it on
    // their way out.
    quit.store (true, std::memory_order_seq_cst);
    for (int i = 0; i < count; ++i)
        sem_post (&sem->sem);
    for (int i = 0; i < count; ++i)
        pthread_join (workers[i].thread, nullptr);
    running.store (0, std::memory_order_release);
    // Posts nobody took would wake the next workers for nothing.
    while (sem_trywait (&sem->sem) == 0)
    {
    }
    quit.store (false, std::memory_order_seq_cst);
}

bool FarWorkerPool::wakeIfNeeded (int64_t postedAt, int64_t slackNs) noexcept
{
    return wakeUnlessAwake (postedAt, slackNs, nullptr);
}

bool FarWorkerPool::wakeUnlessAwake (int64_t postedAt, int64_t slackNs, const Worker* except) noexcept
{
    // Pairs with a worker announcing its sleep and then looking for jobs:
    // either it sees this job, or this sees it asleep.
    const int n = running.load (std::memory_order_acquire);
    int64_t soonest = kNever;
    for (int i = 0; i < n; ++i)
    {
        if (&workers[i] == except)
            continue;
        const int64_t until = workers[i].sleepsUntil.load (std::memory_order_seq_cst);
        if (until == 0)
            return false;
        soonest = std::min (soonest, until);
    }
    // With a post at 1,000,000, a slack of 200,000 and a wake time of 1,150,000, the worker looks
    // soon enough and no call is made. A negative slack skips this test.
    if (slackNs >= 0 && soonest != kNever && soonest - postedAt <= slackNs)
        return false;
    sem_post (&sem->sem);
    return true;
}

FarJobs* FarWorkerPool::pickLocked (bool& more) noexcept
{
    FarJobs* best = nullptr;
    int64_t bestDue = kNever;
    int runnable = 0;
    for (FarJobs* c : members)
    {
        // Skipping claimed members keeps two jobs of one member from running at once.
        if (c->claimed || ! c->hasJob())
            continue;
        ++runnable;
        const int64_t due = c->nextDue();
        if (best == nullptr || due < bestDue)
        {
            best = c;
            bestDue = due;
        }
    }
    more = runnable > 1;
    return best;
}

int64_t FarWorkerPool::nextExpectedLocked (int64_t now) noexcept
{
    int64_t soonest = 0;
    for (FarJobs* c : members)
    {
        if (c->claimed)
            continue;
        const int64_t expected = c->nextExpected (now);
        // 0 means no guess and must not win as the smallest: 0, 900 and 700 give 700.
        if (expected != 0 && (soonest == 0 || expected < soonest))
            soonest = expected;
    }
    return soonest;
}

// One below the lowest real-time priority a host gave its audio thread, at
// most the default; normal scheduling below priority 2.
int FarWorkerPool::wantedPriorityLocked() const noexcept
{
    int p = basePriority;
    for (const FarJobs* c : members)
    {
        const int host = c->posterPriority();
        // With a base of 40, hosts at 60 and 20 give 19; a host at 1 gives 0, which loop() applies
        // as SCHED_OTHER.
        if (host > 0)
            p = std::min (p, host - 1);
    }
    return std::max (p, 0);
}

void FarWorkerPool::loop (Worker& self) noexcept
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        if (quit.load (std::memory_order_acquire))
            return;

        if (realtimeAllowed)
        {
            const int want = wantedPriorityLocked();
            if (want != self.appliedPriority)
            {
                sched_param param {};
                param.sched_priority = want;
                pthread_setschedparam (pthread_self(), want > 0 ? basePolicy : SCHED_OTHER, &param);
                self.appliedPriority = want;
            }
        }

        bool more = false;
        if (FarJobs* c = pickLocked (more))
        {
            // Claimed before the lock is released: other workers now pass over c, and detach()
            // waits for it.
            c->claimed = true;
            guard.unlock();
            // Another job waits and no other worker may be awake to take it.
            if (more)
                wakeUnlessAwake (0, -1, &self);
            c->runJob();
            guard.lock();
            c->jobDone();
            // Cleared after jobDone(), so the next pick sees the schedule moved on. Once the lock
            // is free again detach() may return, so c must not be used past this point.
            c->claimed = false;
            released.notify_all();
            continue;
        }

        // Nothing to run: sleep until the next fragment is expected.
        const int64_t now = convolver::monotonicNs();
        const int64_t expected = nextExpectedLocked (now);
        const int64_t until = expected != 0 ? expected : kNever;
        // Announced before the last look for jobs. In the other order, a job posted between the
        // two could find this worker marked awake and then wait through its sleep.
        self.sleepsUntil.store (until, std::memory_order_seq_cst);
        bool work = false;
        for (FarJobs* c : members)
            work = work || (! c->claimed && c->hasJob());
        if (work || quit.load (std::memory_order_seq_cst))
        {
            self.sleepsUntil.store (0, std::memory_order_seq_cst);
            continue;
        }
        guard.unlock();
        if (until == kNever)
        {
            while (sem_wait (&sem->sem) != 0 && errno == EINTR)
            {
            }
        }
        else
        {
            // An absolute time on the monotonic clock: 2,500,000,000 ns becomes 2 s and
            // 500,000,000 ns. An early return needs no retry, since the loop just looks again.
            const timespec ts { (time_t) (until / 1000000000), (long) (until % 1000000000) };
            sem_clockwait (&sem->sem, CLOCK_MONOTONIC, &ts);
        }
        self.sleepsUntil.store (0, std::memory_order_seq_cst);
        guard.lock();
    }
}

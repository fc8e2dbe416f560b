// Threads for work that can run side by side (the import of a conversion's messages): start and
// join a thread, a monitor (a lock and counting semaphores to wait on), the number of
// processors. Windows: CreateThread,
// a critical section, a semaphore object, all there since the first 32-bit Windows; POSIX:
// pthreads and POSIX semaphores. Every handle is a block of the platform's allocator, so a
// test that fails allocations reaches the paths where one cannot be had.
#ifndef RAVELIN_PLATFORM_THREADS_H
#define RAVELIN_PLATFORM_THREADS_H

// Returns the number of processors this process may run on: those of its affinity mask
// (GetProcessAffinityMask; on POSIX sched_getaffinity, of the calling thread, which a process
// started under taskset inherits), else all the system has; at least 1.
int OsProcessorCount(void);

struct OsThread;

// Starts a thread that calls `run(context)` and ends when it returns. Returns the thread, or
// null when memory runs out or the system starts no more threads (nothing is left behind).
// Every thread started must be ended with OsJoinThread.
OsThread *OsStartThread(void (*run)(void *context), void *context);

// Waits until the thread's function has returned, then releases the thread. A null thread is
// ignored.
void OsJoinThread(OsThread *thread);

// A monitor: one lock for the threads that share some work, held while a thread looks at the
// work, and wake-up channels (each a counting semaphore) a thread waits on with the lock let go
// until another wakes it. Every wait is a semaphore's, so no wake-up is lost to a thread that
// has not started its wait yet.
struct OsMonitor;

enum { OsMonitorMostChannels = 4 };

// Returns a new monitor, its lock not held, with `channels` (1 to OsMonitorMostChannels)
// channels, each with a count of 0; null when memory runs out or the system has no more
// semaphores (nothing is left behind). Release it with OsFreeMonitor.
OsMonitor *OsCreateMonitor(int channels);

// Waits until no other thread holds the monitor's lock, then holds it. A thread must not enter
// a monitor it holds already.
void OsEnterMonitor(OsMonitor *monitor);

// Releases the monitor's lock, which this thread holds.
void OsLeaveMonitor(OsMonitor *monitor);

// With the lock held: releases it, waits until `channel`'s count is above 0 and takes 1 from
// it, then holds the lock again.
void OsWaitMonitor(OsMonitor *monitor, int channel);

// Adds `count` (1 or more) to `channel`'s count, so that many waits on it can pass; with the
// lock held or not.
void OsWakeMonitor(OsMonitor *monitor, int channel, int count);

// Releases a monitor that no thread holds or waits on. A null monitor is ignored.
void OsFreeMonitor(OsMonitor *monitor);

#endif

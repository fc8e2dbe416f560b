// Threads for work that can run side by side (the import of a conversion's messages): start and
// join a thread, a lock, a counting semaphore, the number of processors. Windows: CreateThread,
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

struct OsLock;

// Returns a new lock, not held; null when memory runs out. Release it with OsFreeLock.
OsLock *OsCreateLock(void);

// Waits until no other thread holds the lock, then holds it. A thread must not enter a lock it
// holds already.
void OsEnterLock(OsLock *lock);

// Releases a lock that this thread holds.
void OsLeaveLock(OsLock *lock);

// Releases a lock that no thread holds. A null lock is ignored.
void OsFreeLock(OsLock *lock);

struct OsSemaphore;

// Returns a new semaphore with a count of 0; null when memory runs out or the system has no
// more. Release it with OsFreeSemaphore.
OsSemaphore *OsCreateSemaphore(void);

// Adds `count` (1 or more) to the semaphore's count, so that many waits can pass.
void OsPostSemaphore(OsSemaphore *semaphore, int count);

// Waits until the semaphore's count is above 0, then takes 1 from it.
void OsWaitSemaphore(OsSemaphore *semaphore);

// Releases a semaphore that no thread waits on. A null semaphore is ignored.
void OsFreeSemaphore(OsSemaphore *semaphore);

#endif

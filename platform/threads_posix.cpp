// Threads on POSIX: pthreads; a monitor of a pthread mutex and unnamed POSIX semaphores.
#include "platform/threads.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include "platform/platform.h"

// Runs work on pthreads and lets the threads coordinate through a monitor, which is one mutex plus
// up to four counting semaphores. A waiter gives up the mutex, blocks on its channel's semaphore
// and takes the mutex again, while a waker just posts. Threads and monitors live in OsAlloc
// blocks, released by OsJoinThread and OsFreeMonitor.
int OsProcessorCount(void)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    long count = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask)
                                                               : sysconf(_SC_NPROCESSORS_ONLN);
    // A failed sysconf gives -1, which becomes 1 here.
    return count < 1 ? 1 : count > 1024 ? 1024 : (int)count;
}

struct OsThread {
    pthread_t thread;
    void (*run)(void *context);
    void *context;
};

static void *RunThread(void *start)
{
    OsThread *thread = (OsThread *)start;
    thread->run(thread->context);
    return 0;
}

OsThread *OsStartThread(void (*run)(void *context), void *context)
{
    OsThread *thread = (OsThread *)OsAlloc((long)sizeof *thread);
    if (!thread)
        return 0;
    // Both fields are set before pthread_create, since the new thread may read them at once.
    thread->run = run;
    thread->context = context;
    int error = pthread_create(&thread->thread, 0, RunThread, thread);
    if (error != 0) {
        OsFree(thread);
        // pthread_create returns its error instead of setting errno; storing it after OsFree keeps
        // the clean-up from overwriting it.
        errno = error;
        return 0;
    }
    return thread;
}

void OsJoinThread(OsThread *thread)
{
    if (!thread)
        return;
    // RunThread reads the block, so it is freed only after the join.
    pthread_join(thread->thread, 0);
    OsFree(thread);
}

struct OsMonitor {
    pthread_mutex_t mutex;
    int channels;
    sem_t semaphores[OsMonitorMostChannels];
};

OsMonitor *OsCreateMonitor(int channels)
{
    if (channels < 1 || channels > OsMonitorMostChannels)
        return 0;
    OsMonitor *monitor = (OsMonitor *)OsAlloc((long)sizeof *monitor);
    if (!monitor)
        return 0;
    int error = pthread_mutex_init(&monitor->mutex, 0);
    if (error != 0) {
        OsFree(monitor);
        errno = error;
        return 0;
    }
    // Counts the semaphores made so far, starting from the zeroed block: if the third sem_init
    // fails, channels is 2 and OsFreeMonitor destroys just those two.
    for (; monitor->channels < channels; monitor->channels++) {
        if (sem_init(&monitor->semaphores[monitor->channels], 0, 0) != 0) {
            error = errno;
            OsFreeMonitor(monitor);
            errno = error;
            return 0;
        }
    }
    return monitor;
}

void OsEnterMonitor(OsMonitor *monitor)
{
    pthread_mutex_lock(&monitor->mutex);
}

void OsLeaveMonitor(OsMonitor *monitor)
{
    pthread_mutex_unlock(&monitor->mutex);
}

void OsWaitMonitor(OsMonitor *monitor, int channel)
{
    // A post landing between this unlock and sem_wait stays in the count, so the wait passes at
    // once.
    pthread_mutex_unlock(&monitor->mutex);
    // A signal handler's return interrupts the wait; it has not taken anything then.
    while (sem_wait(&monitor->semaphores[channel]) != 0 && errno == EINTR) {
    }
    pthread_mutex_lock(&monitor->mutex);
}

void OsWakeMonitor(OsMonitor *monitor, int channel, int count)
{
    for (int i = 0; i < count; i++)
        sem_post(&monitor->semaphores[channel]);
}

void OsFreeMonitor(OsMonitor *monitor)
{
    if (!monitor)
        return;
    for (int i = 0; i < monitor->channels; i++)
        sem_destroy(&monitor->semaphores[i]);
    pthread_mutex_destroy(&monitor->mutex);
    OsFree(monitor);
}

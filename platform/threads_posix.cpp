// Threads on POSIX: pthreads, a pthread mutex, an unnamed POSIX semaphore.
#include "platform/threads.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include "platform/platform.h"

int OsProcessorCount(void)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    long count = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask)
                                                               : sysconf(_SC_NPROCESSORS_ONLN);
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
    thread->run = run;
    thread->context = context;
    int error = pthread_create(&thread->thread, 0, RunThread, thread);
    if (error != 0) {
        OsFree(thread);
        errno = error;
        return 0;
    }
    return thread;
}

void OsJoinThread(OsThread *thread)
{
    if (!thread)
        return;
    pthread_join(thread->thread, 0);
    OsFree(thread);
}

struct OsLock {
    pthread_mutex_t mutex;
};

OsLock *OsCreateLock(void)
{
    OsLock *lock = (OsLock *)OsAlloc((long)sizeof *lock);
    if (!lock)
        return 0;
    int error = pthread_mutex_init(&lock->mutex, 0);
    if (error != 0) {
        OsFree(lock);
        errno = error;
        return 0;
    }
    return lock;
}

void OsEnterLock(OsLock *lock)
{
    pthread_mutex_lock(&lock->mutex);
}

void OsLeaveLock(OsLock *lock)
{
    pthread_mutex_unlock(&lock->mutex);
}

void OsFreeLock(OsLock *lock)
{
    if (!lock)
        return;
    pthread_mutex_destroy(&lock->mutex);
    OsFree(lock);
}

struct OsSemaphore {
    sem_t semaphore;
};

OsSemaphore *OsCreateSemaphore(void)
{
    OsSemaphore *semaphore = (OsSemaphore *)OsAlloc((long)sizeof *semaphore);
    if (!semaphore)
        return 0;
    if (sem_init(&semaphore->semaphore, 0, 0) != 0) {
        OsFree(semaphore);
        return 0;
    }
    return semaphore;
}

void OsPostSemaphore(OsSemaphore *semaphore, int count)
{
    for (int i = 0; i < count; i++)
        sem_post(&semaphore->semaphore);
}

void OsWaitSemaphore(OsSemaphore *semaphore)
{
    // A signal handler's return interrupts the wait; it has not taken anything then.
    while (sem_wait(&semaphore->semaphore) != 0 && errno == EINTR) {
    }
}

void OsFreeSemaphore(OsSemaphore *semaphore)
{
    if (!semaphore)
        return;
    sem_destroy(&semaphore->semaphore);
    OsFree(semaphore);
}

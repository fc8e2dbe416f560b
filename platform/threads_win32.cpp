// Threads on Windows: CreateThread, a critical section, a semaphore object. A critical section
// that nobody contends costs no call into the system (under Wine no round trip to its server),
// which is why the lock is not a semaphore too.
#include "platform/threads.h"

#include <windows.h>

#include "platform/platform.h"

int OsProcessorCount(void)
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int count = 0;
        for (; process; process &= process - 1)
            count++;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors < 1 ? 1 : (int)info.dwNumberOfProcessors;
}

struct OsThread {
    HANDLE handle;
    void (*run)(void *context);
    void *context;
};

static DWORD WINAPI RunThread(LPVOID start)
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
    DWORD id = 0;
    // The stack size of 0 takes the program's own default, as the host's threads have it.
    thread->handle = CreateThread(0, 0, RunThread, thread, 0, &id);
    if (!thread->handle) {
        DWORD error = GetLastError();
        OsFree(thread);
        SetLastError(error);
        return 0;
    }
    return thread;
}

void OsJoinThread(OsThread *thread)
{
    if (!thread)
        return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    OsFree(thread);
}

struct OsLock {
    CRITICAL_SECTION section;
};

OsLock *OsCreateLock(void)
{
    OsLock *lock = (OsLock *)OsAlloc((long)sizeof *lock);
    if (!lock)
        return 0;
    InitializeCriticalSection(&lock->section);
    return lock;
}

void OsEnterLock(OsLock *lock)
{
    EnterCriticalSection(&lock->section);
}

void OsLeaveLock(OsLock *lock)
{
    LeaveCriticalSection(&lock->section);
}

void OsFreeLock(OsLock *lock)
{
    if (!lock)
        return;
    DeleteCriticalSection(&lock->section);
    OsFree(lock);
}

struct OsSemaphore {
    HANDLE handle;
};

OsSemaphore *OsCreateSemaphore(void)
{
    OsSemaphore *semaphore = (OsSemaphore *)OsAlloc((long)sizeof *semaphore);
    if (!semaphore)
        return 0;
    semaphore->handle = CreateSemaphoreA(0, 0, 0x7FFFFFFF, 0);
    if (!semaphore->handle) {
        DWORD error = GetLastError();
        OsFree(semaphore);
        SetLastError(error);
        return 0;
    }
    return semaphore;
}

void OsPostSemaphore(OsSemaphore *semaphore, int count)
{
    ReleaseSemaphore(semaphore->handle, count, 0);
}

void OsWaitSemaphore(OsSemaphore *semaphore)
{
    WaitForSingleObject(semaphore->handle, INFINITE);
}

void OsFreeSemaphore(OsSemaphore *semaphore)
{
    if (!semaphore)
        return;
    CloseHandle(semaphore->handle);
    OsFree(semaphore);
}

// Threads on Windows: CreateThread; a monitor of a critical section and semaphore objects. A
// critical section that nobody contends costs no call into the system (under Wine no round trip
// to its server), which is why the lock is not a semaphore too; condition variables would take
// the DLL past Windows XP (they came with Vista).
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

struct OsMonitor {
    CRITICAL_SECTION section;
    int channels;
    HANDLE semaphores[OsMonitorMostChannels];
};

OsMonitor *OsCreateMonitor(int channels)
{
    if (channels < 1 || channels > OsMonitorMostChannels)
        return 0;
    OsMonitor *monitor = (OsMonitor *)OsAlloc((long)sizeof *monitor);
    if (!monitor)
        return 0;
    InitializeCriticalSection(&monitor->section);
    for (; monitor->channels < channels; monitor->channels++) {
        HANDLE semaphore = CreateSemaphoreA(0, 0, 0x7FFFFFFF, 0);
        if (!semaphore) {
            DWORD error = GetLastError();
            OsFreeMonitor(monitor);
            SetLastError(error);
            return 0;
        }
        monitor->semaphores[monitor->channels] = semaphore;
    }
    return monitor;
}

void OsEnterMonitor(OsMonitor *monitor)
{
    EnterCriticalSection(&monitor->section);
}

void OsLeaveMonitor(OsMonitor *monitor)
{
    LeaveCriticalSection(&monitor->section);
}

void OsWaitMonitor(OsMonitor *monitor, int channel)
{
    LeaveCriticalSection(&monitor->section);
    WaitForSingleObject(monitor->semaphores[channel], INFINITE);
    EnterCriticalSection(&monitor->section);
}

void OsWakeMonitor(OsMonitor *monitor, int channel, int count)
{
    ReleaseSemaphore(monitor->semaphores[channel], count, 0);
}

void OsFreeMonitor(OsMonitor *monitor)
{
    if (!monitor)
        return;
    for (int i = 0; i < monitor->channels; i++)
        CloseHandle(monitor->semaphores[i]);
    DeleteCriticalSection(&monitor->section);
    OsFree(monitor);
}

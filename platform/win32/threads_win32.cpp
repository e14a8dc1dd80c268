// Threads, the clipboard and sleeping.
//
// A thread is never suspended or ended from outside: pausing and stopping are
// requests it meets at its next safe point, where it holds no lock that the
// user-interface thread needs. A stopped thread is marked at once: its
// requests are refused from then on, so nothing needs to wait for a thread
// blocked in the system.
#include "platform/win32/backend_win32.h"

#include <process.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace tk::win32 {

namespace {

struct ThreadRecord {
    HANDLE handle;
    ThreadRoutine routine;
    int argument;
    HANDLE running;  // manual-reset: set while the thread may go on
    volatile LONG suspended;
    volatile LONG stopped;
};

// Thread numbers are positions here plus one; records live until the
// toolkit stops, so a number stays valid after its thread has ended.
std::vector<ThreadRecord*> Threads;
// Threads still running when the toolkit stopped, under ThreadsLock.
std::vector<ThreadRecord*> LeftRunning;
CRITICAL_SECTION ThreadsLock;
INIT_ONCE ThreadsLockOnce = INIT_ONCE_STATIC_INIT;
thread_local ThreadRecord* CurrentThread = nullptr;

BOOL CALLBACK InitThreadsLock(PINIT_ONCE, PVOID, PVOID*) {
    InitializeCriticalSection(&ThreadsLock);
    return TRUE;
}

ThreadRecord* FindThread(int thread) {
    InitOnceExecuteOnce(&ThreadsLockOnce, InitThreadsLock, nullptr, nullptr);
    EnterCriticalSection(&ThreadsLock);
    ThreadRecord* record = thread >= 1 && thread <= int(Threads.size()) ? Threads[std::size_t(thread - 1)] : nullptr;
    LeaveCriticalSection(&ThreadsLock);
    return record;
}

unsigned __stdcall RunThread(void* parameter) {
    ThreadRecord* record = static_cast<ThreadRecord*>(parameter);
    CurrentThread = record;
    int result = 0;
    try {
        result = record->routine(record->argument);
    } catch (...) {
        // Stopped at a safe point, or the routine failed: either way only
        // this thread ends.
        result = 0;
    }
    // A thread stopped with a drawing open must not leave its surface locked.
    EndThreadDrawings();
    return unsigned(result);
}

}  // namespace

int CountLiveThreads() {
    InitOnceExecuteOnce(&ThreadsLockOnce, InitThreadsLock, nullptr, nullptr);
    EnterCriticalSection(&ThreadsLock);
    int live = 0;
    for (ThreadRecord* record : Threads) live += WaitForSingleObject(record->handle, 0) == WAIT_TIMEOUT ? 1 : 0;
    LeaveCriticalSection(&ThreadsLock);
    return live;
}

void ReleaseThreads() {
    InitOnceExecuteOnce(&ThreadsLockOnce, InitThreadsLock, nullptr, nullptr);
    EnterCriticalSection(&ThreadsLock);
    for (ThreadRecord* record : Threads) {
        // The program stops its threads before it stops the toolkit; one
        // still running keeps its record rather than lose it under its feet.
        if (WaitForSingleObject(record->handle, 0) != WAIT_OBJECT_0) {
            InterlockedExchange(&record->stopped, 1);
            SetEvent(record->running);
            LeftRunning.push_back(record);
            continue;
        }
        CloseHandle(record->handle);
        CloseHandle(record->running);
        delete record;
    }
    Threads.clear();
    LeaveCriticalSection(&ThreadsLock);
}

volatile LONG* CurrentThreadStopMark() { return CurrentThread ? &CurrentThread->stopped : nullptr; }

}  // namespace tk::win32

namespace tk {

using namespace tk::win32;

int StartThread(ThreadRoutine routine, int argument) {
    if (!routine) return 0;
    ThreadRecord* record = new ThreadRecord{nullptr, routine, argument, nullptr, 0, 0};
    record->running = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!record->running) {
        delete record;
        return 0;
    }
    // The thread reads only the fields set above.
    record->handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunThread, record, 0, nullptr));
    if (!record->handle) {
        CloseHandle(record->running);
        delete record;
        return 0;
    }
    InitOnceExecuteOnce(&ThreadsLockOnce, InitThreadsLock, nullptr, nullptr);
    EnterCriticalSection(&ThreadsLock);
    Threads.push_back(record);
    int number = int(Threads.size());
    LeaveCriticalSection(&ThreadsLock);
    return number;
}

bool IsThreadAlive(int thread) {
    ThreadRecord* record = FindThread(thread);
    return record && !record->stopped && WaitForSingleObject(record->handle, 0) == WAIT_TIMEOUT;
}

void SuspendThread(int thread) {
    ThreadRecord* record = FindThread(thread);
    if (!record || record->stopped) return;
    InterlockedExchange(&record->suspended, 1);
    ResetEvent(record->running);
}

void ResumeThread(int thread) {
    ThreadRecord* record = FindThread(thread);
    if (!record) return;
    InterlockedExchange(&record->suspended, 0);
    SetEvent(record->running);
}

void StopThread(int thread) {
    ThreadRecord* record = FindThread(thread);
    if (!record) return;
    InterlockedExchange(&record->stopped, 1);
    InterlockedExchange(&record->suspended, 0);
    SetEvent(record->running);
}

bool WaitForThreadEnd(int thread, int milliseconds) {
    ThreadRecord* record = FindThread(thread);
    if (!record) return true;
    if (record == CurrentThread) return false;
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(milliseconds > 0 ? milliseconds : 0);
    if (!IsUiThread() || !RequestWindow) {
        return WaitForSingleObject(record->handle, DWORD(milliseconds > 0 ? milliseconds : 0)) == WAIT_OBJECT_0;
    }
    // The thread may be waiting for us to serve one of its requests: keep
    // serving sent messages (a stopped thread's are refused) and painting
    // while we wait, but leave the user's input in the queue for the
    // program's loop, which gets it back within the bound.
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : DWORD(deadline - now);
        DWORD woken = MsgWaitForMultipleObjectsEx(1, &record->handle, left, QS_SENDMESSAGE | QS_PAINT, 0);
        if (woken == WAIT_OBJECT_0) return true;
        if (woken != WAIT_OBJECT_0 + 1) return WaitForSingleObject(record->handle, 0) == WAIT_OBJECT_0;
        MSG msg;
        // Peeking serves the sent messages; painting keeps the window whole.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) DispatchMessageW(&msg);
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (left == 0) return WaitForSingleObject(record->handle, 0) == WAIT_OBJECT_0;
    }
}

void WaitForThreadEnd(int thread) {
    while (!WaitForThreadEnd(thread, 1000)) {
        if (!FindThread(thread) || FindThread(thread) == CurrentThread) return;
    }
}

void GuardProcessEnd() {
    // Nothing to guard: a blocked read is cancelled, and ExitProcess does not
    // wait for its thread.
}

void EndProcessIfThreadsRemain(int exitCode) {
    InitOnceExecuteOnce(&ThreadsLockOnce, InitThreadsLock, nullptr, nullptr);
    EnterCriticalSection(&ThreadsLock);
    bool remain = false;
    for (ThreadRecord* record : LeftRunning) {
        if (WaitForSingleObject(record->handle, 0) == WAIT_OBJECT_0) continue;
        remain = true;
        // A read blocked on a hung network share: ask the system to give it
        // up, so that the thread does not hold up the process's end.
        CancelSynchronousIo(record->handle);
    }
    LeaveCriticalSection(&ThreadsLock);
    // The folder views' readers are the program's threads too: one blocked
    // in a listing of a hung share must not hold up the end either.
    remain = CancelBusyReaders() || remain;
    // So must a file dialog left behind at the close request.
    remain = CancelLeftDialogs() || remain;
    if (!remain) return;
    std::fflush(nullptr);
    // Ends every other thread first, so nothing runs into what the exit
    // releases afterwards.
    ExitProcess(UINT(exitCode));
}

void ThreadSafePoint() {
    ThreadRecord* record = CurrentThread;
    if (!record) return;
    if (record->stopped) throw ThreadStopped{};
    while (record->suspended && !record->stopped) WaitForSingleObject(record->running, INFINITE);
    if (record->stopped) throw ThreadStopped{};
}

// ---- clipboard, time -------------------------------------------------------

namespace {

HGLOBAL GlobalCopy(const void* data, std::size_t bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) return nullptr;
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, data, bytes);
    GlobalUnlock(block);
    return block;
}

bool OpenClipboardPatiently(HWND owner) {
    // Another program may hold the clipboard for a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner)) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

struct ClipboardDraft {
    std::wstring wide;
    std::string ansi;  // for 8-bit readers, in the system's code page
};

std::shared_ptr<ClipboardDraft> StartClipboardDraft() { return std::make_shared<ClipboardDraft>(); }

void AddToClipboardDraft(ClipboardDraft& draft, const std::string& piece) {
    const std::wstring wide = Wide(piece);
    draft.wide += wide;
    const int count = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (count > 0) {
        const std::size_t at = draft.ansi.size();
        draft.ansi.resize(at + std::size_t(count));
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), int(wide.size()), draft.ansi.data() + at, count, nullptr,
                            nullptr);
    }
}

bool PutClipboardDraft(ClipboardDraft& draft) {
    return OnUi([&]() -> bool {
        HGLOBAL unicodeBlock = GlobalCopy(draft.wide.c_str(), (draft.wide.size() + 1) * sizeof(wchar_t));
        HGLOBAL ansiBlock = GlobalCopy(draft.ansi.c_str(), draft.ansi.size() + 1);
        draft = ClipboardDraft();
        if (!unicodeBlock || !ansiBlock || !OpenClipboardPatiently(RequestWindow ? RequestWindow : MainWindow)) {
            if (unicodeBlock) GlobalFree(unicodeBlock);
            if (ansiBlock) GlobalFree(ansiBlock);
            return false;
        }
        EmptyClipboard();
        // Both forms, so that Unicode and 8-bit readers each get ours.
        bool placed = SetClipboardData(CF_UNICODETEXT, unicodeBlock) != nullptr;
        if (!placed) GlobalFree(unicodeBlock);
        if (SetClipboardData(CF_TEXT, ansiBlock) == nullptr) {
            GlobalFree(ansiBlock);
        }
        CloseClipboard();
        return placed;
    });
}

bool PutClipboardText(const std::string& text) {
    ClipboardDraft draft;
    AddToClipboardDraft(draft, text);
    return PutClipboardDraft(draft);
}

std::string GetClipboardText() {
    return OnUi([]() -> std::string {
        std::string text;
        if (!OpenClipboardPatiently(RequestWindow ? RequestWindow : MainWindow)) return text;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const wchar_t* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
                text = Utf8(std::wstring(wide));
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    });
}

void SleepMilliseconds(int milliseconds) {
    if (milliseconds > 0) Sleep(DWORD(milliseconds));
}

}  // namespace tk

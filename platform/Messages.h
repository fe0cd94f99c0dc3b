// Per-thread message queues and timers: what hidden windows and their
// timers gave the system's code. A thread gets its queue on its first
// GetMessage/PeekMessage/SetTimer/AllocateHWnd; posted messages, sent
// messages (answered inside the receiver's GetMessage/PeekMessage) and timer
// ticks are handed out in the order the system expects (sent first, then
// posted, WM_QUIT when nothing else is posted, then due timers).
//
// Another process reaches a queue by thread id: each queue listens on an
// abstract Unix datagram socket named after its thread id and accepts posts
// only from processes of the same user.
#pragma once
#include "Threads.h"  // GetCurrentThreadId: the ids queues are addressed by

#include <functional>

namespace plat {

using HWND = NativeUInt;  // 0: no window
using WPARAM = NativeUInt;
using LPARAM = NativeInt;
using LRESULT = NativeInt;
using UINT = Cardinal;
using UINT_PTR = NativeUInt;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;  // milliseconds of a monotonic clock
};

// What a window's handler receives; it sets Result for SendMessage.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;
using TIMERPROC = void (*)(HWND wnd, UINT msg, UINT_PTR id, DWORD time);

// Queues a message for a thread (GetCurrentThreadId of it) of this or
// another process; false when the thread has no queue (or is gone).
bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues a message for a window (in its thread's queue).
bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's handler on its thread and waits for the answer; the
// calling thread's own incoming sends are answered while it waits. 0 when
// the window does not exist or its thread ended.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Waits for the next message of the thread's queue (optionally only for one
// window and/or a range of message numbers; WM_QUIT passes every filter).
// Answers 0 for WM_QUIT, 1 otherwise.
Integer GetMessage(MSG& msg, HWND wnd = 0, UINT filterMin = 0, UINT filterMax = 0);
// The same without waiting: false when nothing is there.
bool PeekMessage(MSG& msg, HWND wnd = 0, UINT filterMin = 0, UINT filterMax = 0,
                 UINT removeMsg = PM_REMOVE);
// Waits up to timeoutMs (negative: no limit) until the queue has something;
// true when it has.
bool WaitMessage(Integer timeoutMs = -1);
// Hands a message to its window's handler, or a WM_TIMER to its TIMERPROC.
LRESULT DispatchMessage(const MSG& msg);
// Makes GetMessage answer WM_QUIT (wParam = exitCode) once the posted
// messages are taken.
void PostQuitMessage(Integer exitCode);

// A timer of the window's thread (or of the calling thread when wnd is 0:
// then a new id is chosen and returned). Every elapseMs one WM_TIMER is due;
// ticks that were missed are not queued twice. 0 on failure.
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
bool KillTimer(HWND wnd, UINT_PTR id);

// A hidden window of the calling thread whose messages go to method.
HWND AllocateHWnd(TWndMethod method);
// Destroys it with its timers and the messages still posted to it.
void DeallocateHWnd(HWND wnd);
bool IsWindow(HWND wnd);

}  // namespace plat

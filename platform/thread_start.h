// Threads of the program: starting a routine on a thread of its own with a
// stack of a given size, the program's thread numbers, and the hooks that run
// at the start and end of every such thread.
//
// Thread numbers count from 1 in the order in which threads are numbered and
// are never reused. A thread started by StartThread is numbered before it runs
// (StartThread returns the number); any other thread is numbered the first time
// it asks CurrentThreadNumber. The program's main code asks before it starts a
// thread, so it is thread 1; a back end that runs the main code on a thread of
// its own starts that thread before anything else is numbered.
//
// Stacks: a thread started "with a stack of N bytes" gets at least N bytes and
// never less than the platform's default stack (what a thread created with
// default attributes gets), rounded up to whole pages. On the desktop system
// the size named only the committed part of a larger reserved stack, so a
// routine written for it may rely on the default reservation.
//
// A started thread runs, in this order: every start hook (in the order added),
// the routine, every end hook (in the reverse order), and last the `finished`
// callback of its starter. Hooks run for threads started here only; the first
// thread of the program does its own set-up and close-down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kv::platform {

using ThreadRoutine = std::function<void()>;

// Starts routine on a new thread whose stack holds at least stack_size bytes.
// Returns the thread's number, or 0 with the last-error value set (8 when the
// system has no resources for another thread). The thread runs on its own; the
// caller never has to wait for it.
int32_t StartThread(ThreadRoutine routine, size_t stack_size, ThreadRoutine finished = {});

// The calling thread's number (see above); never 0.
int32_t CurrentThreadNumber();

// Waits until the thread `number`, started by StartThread, has run everything,
// its `finished` callback and the destructors of its thread-local objects
// included. Returns true at once when no
// thread of that number is running (it has ended, or it was not started by
// StartThread). Fails with 87 for the calling thread itself and for numbers
// never given out.
bool WaitForThread(int32_t number);

// The stack a thread started with stack_size gets (see above), or 0 when the
// size cannot be given.
size_t EffectiveStackSize(size_t stack_size);

// The platform's default stack size for a new thread.
size_t DefaultThreadStackSize();

using ThreadHookId = uint64_t;

// Adds a pair of hooks (either may be empty) run by every thread that starts
// after this call; returns its id for RemoveThreadHooks. A thread takes the
// hooks in force when it starts and keeps them to its end, so it runs the end
// hook of every start hook it ran, and no other.
ThreadHookId AddThreadHooks(ThreadRoutine on_start, ThreadRoutine on_end);

// Removes a pair for the threads that start after this call.
void RemoveThreadHooks(ThreadHookId id);

}  // namespace kv::platform

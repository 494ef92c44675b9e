#pragma once

// Work with the board as straight-line code that waits without holding the thread: a
// coroutine that `co_await`s each exchange. A Task starts only when it is awaited or started,
// and owns its coroutine: destroying a Task that waits destroys the whole chain it awaits,
// without resuming any of it. So the board's queue owns each job from its start to its end,
// and a program that ends while the board is waited for leaves nothing behind.
//
// GUI thread only: a task is resumed where its wake-up comes, never on another thread.

#include <array>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <utility>

template <typename T> class Task;

namespace task_detail {

// The coroutines' frames, kept for the next coroutine of the same size: the poll makes a few
// dozen a pass for hours, and the allocator would take and give them back each time. Blocks are
// kept by size in steps of 64 bytes up to 4 KiB, 32 of a size at most; larger frames and the
// rest go to the allocator. One pool a thread, as tasks never cross threads.
class Frame_Pool {
public:
    Frame_Pool() = default;
    Frame_Pool(const Frame_Pool&) = delete;
    Frame_Pool& operator=(const Frame_Pool&) = delete;
    ~Frame_Pool() {
        for (Block*& head : kept) {
            while (head != nullptr) {
                ::operator delete(std::exchange(head, head->next));
            }
        }
    }

    static Frame_Pool& here() {
        thread_local Frame_Pool pool;
        return pool;
    }

    void* take(std::size_t size) {
        const std::size_t k = step_of(size);
        if (k < kept.size() && kept[k] != nullptr) {
            --count[k];
            return std::exchange(kept[k], kept[k]->next);
        }
        return ::operator new(k < kept.size() ? (k + 1) * step : size);
    }

    void give(void* frame, std::size_t size) {
        const std::size_t k = step_of(size);
        if (k >= kept.size() || count[k] >= most_kept) {
            ::operator delete(frame);
            return;
        }
        kept[k] = ::new (frame) Block{kept[k]};
        ++count[k];
    }

private:
    struct Block {
        Block* next;
    };
    static constexpr std::size_t step = 64;
    static constexpr std::size_t steps = 64;
    static constexpr int most_kept = 32;
    static std::size_t step_of(std::size_t size) { return (size - 1) / step; }

    std::array<Block*, steps> kept{};
    std::array<int, steps> count{};
};

struct Promise_Base {
    static void* operator new(std::size_t size) { return Frame_Pool::here().take(size); }
    static void operator delete(void* frame, std::size_t size) {
        Frame_Pool::here().give(frame, size);
    }

    std::coroutine_handle<> continuation; // the awaiting coroutine, if any
    std::function<void()> finished;       // a started task's end, if no coroutine awaits it

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
        bool await_ready() const noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
            Promise_Base& p = self.promise();
            if (p.continuation) {
                return p.continuation;
            }
            // The owner may destroy the task from here: nothing of the frame is touched after.
            if (const std::function<void()> done = std::move(p.finished)) {
                done();
            }
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    [[noreturn]] void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T> struct Promise : Promise_Base {
    std::optional<T> value;
    Task<T> get_return_object();
    void return_value(T v) { value.emplace(std::move(v)); }
    T result() { return std::move(*value); }
};

template <> struct Promise<void> : Promise_Base {
    Task<void> get_return_object();
    void return_void() {}
    void result() {}
};

} // namespace task_detail

template <typename T = void> class [[nodiscard]] Task {
public:
    using promise_type = task_detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle(h) {}
    Task(Task&& other) noexcept : handle(std::exchange(other.handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle = std::exchange(other.handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(handle); }
    bool done() const { return handle && handle.done(); }

    // Runs the task up to its first wait; `finished` is called when it ends (at once if it
    // never waits). Only for a task nothing awaits.
    void start(std::function<void()> finished) {
        handle.promise().finished = std::move(finished);
        handle.resume();
    }

    // A finished task's result.
    T result() { return handle.promise().result(); }

    // Awaiting a task starts it; the awaiting coroutine resumes when it ends.
    auto operator co_await() && noexcept {
        struct Awaiter {
            Handle h;
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
                h.promise().continuation = awaiting;
                return h;
            }
            T await_resume() { return h.promise().result(); }
        };
        return Awaiter{handle};
    }

private:
    void reset() {
        if (handle) {
            std::exchange(handle, {}).destroy();
        }
    }

    Handle handle;
};

template <typename T> Task<T> task_detail::Promise<T>::get_return_object() {
    return Task<T>(Task<T>::Handle::from_promise(*this));
}

inline Task<void> task_detail::Promise<void>::get_return_object() {
    return Task<void>(Task<void>::Handle::from_promise(*this));
}

// A wait that something else ends: the one coroutine awaiting it resumes when `wake` is
// called with the outcome. Destroying the Wake_Point while a coroutine awaits it leaves that
// coroutine suspended, for its owner to destroy.
template <typename T> class Wake_Point {
public:
    bool waiting() const { return static_cast<bool>(awaiting); }

    // Resumes the awaiting coroutine with `outcome`; nothing when none awaits.
    void wake(T outcome) {
        if (awaiting) {
            value.emplace(std::move(outcome));
            std::exchange(awaiting, {}).resume();
        }
    }
    // Forgets the awaiting coroutine without resuming it (its owner destroys it).
    void forget() { awaiting = {}; }

    auto operator co_await() noexcept {
        struct Awaiter {
            Wake_Point& point;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) noexcept { point.awaiting = h; }
            T await_resume() { return std::move(*std::exchange(point.value, std::nullopt)); }
        };
        return Awaiter{*this};
    }

private:
    std::coroutine_handle<> awaiting;
    std::optional<T> value;
};

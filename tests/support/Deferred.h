#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

// An answer the test gives later: a coroutine that awaits it stays suspended
// until resolve() or fail(), which resume it on the caller's stack. Copies
// share one answer.
template <class T> class Deferred {
  public:
    bool await_ready() const noexcept { return state_->value || state_->error; }
    void await_suspend(std::coroutine_handle<> h) { state_->waiter = h; }
    T await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        return *state_->value;
    }

    void resolve(T value) {
        state_->value = std::move(value);
        wake();
    }
    template <class E> void fail(E error) {
        state_->error = std::make_exception_ptr(std::move(error));
        wake();
    }
    bool answered() const { return await_ready(); }
    bool awaited() const { return static_cast<bool>(state_->waiter); }

  private:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };
    void wake() {
        if (auto h = std::exchange(state_->waiter, {})) h.resume();
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

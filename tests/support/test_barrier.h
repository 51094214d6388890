// A barrier for the thread tests: the given number of threads wait in
// arrive_and_wait until all of them have arrived, phase after phase.
// std::barrier of the mingw-w64 C++ library (g++ 12) loses wake-ups and
// hangs its waiters, so the tests use this one, made of a mutex and a
// condition variable, on every platform.
#ifndef TAVU_TEST_BARRIER_H
#define TAVU_TEST_BARRIER_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavu_test {

class Barrier {
  public:
    explicit Barrier(int count) : count_(count), left_(count) {}
    Barrier(const Barrier &) = delete;
    Barrier &operator=(const Barrier &) = delete;

    void arrive_and_wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t phase = phase_;
        if (--left_ == 0) {
            left_ = count_;
            phase_++;
            arrived_.notify_all();
            return;
        }
        arrived_.wait(lock, [&] { return phase_ != phase; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    const int count_;
    int left_;
    uint64_t phase_ = 0;
};

} // namespace tavu_test

#endif

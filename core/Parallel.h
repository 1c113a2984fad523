#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace lumaquill {

// Runs task(i) for every i below count on up to `threads` threads, the caller's among them;
// where no more threads can be started, those already running share the rest. A task that
// throws (out of memory) leaves its part undone; the caller checks the parts.
template <typename Task> void forEachInParallel(std::size_t count, int threads, const Task& task)
{
    if (count == 0)
        return;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                task(i);
            } catch (...) {
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t helperCount =
        std::min<std::size_t>(std::size_t(std::max(threads, 1)), count) - 1;
    for (std::size_t i = 0; i < helperCount; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::exception&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace lumaquill

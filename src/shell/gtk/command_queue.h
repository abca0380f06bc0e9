#pragma once

// A std::thread that runs the page's commands off the GTK thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

// One thread serves the queue, so each command runs to completion in arrival order and a slow command never
// blocks the window.
class CommandQueue {
public:
    CommandQueue();
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Jobs submitted after stop() are dropped.
    void submit(std::function<void()> job);

    // Lets the running job finish, drops the waiting ones and joins the thread. Safe to call twice.
    void stop();

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once the members it uses exist
};

} // namespace velmora

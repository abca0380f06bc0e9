#pragma once

// A thread of its own that runs jobs one after another: the page's commands and the tray's clicks, away from
// the window's and the tray's threads.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

// One thread serves the queue, so each job runs to completion in arrival order and a slow one never blocks
// the user interface. The tray's handlers wait for the tray's thread (label changes) and take the timer's
// lock, so they must never run on that thread either.
class CommandQueue {
public:
    CommandQueue();
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Jobs submitted after stop() are dropped.
    void submit(std::function<void()> job);

    // Lets the running job finish, drops the waiting ones and joins the thread. Never called from a job. Safe
    // to call twice.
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

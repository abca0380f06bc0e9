#pragma once

// A thread of its own that runs the tray's clicks, one after another, away from the tray's thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

// One thread serves the queue, so each job runs to completion in arrival order. The tray's handlers wait for
// the tray's thread (label changes) and take the timer's lock; they must never run on the tray's thread.
class HandlerQueue {
public:
    HandlerQueue();
    ~HandlerQueue();
    HandlerQueue(const HandlerQueue&) = delete;
    HandlerQueue& operator=(const HandlerQueue&) = delete;

    // Jobs submitted after stop() are dropped.
    void submit(std::function<void()> job);

    // Lets the running job finish, drops the waiting ones and joins the thread. Never called from a job.
    // Safe to call twice.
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

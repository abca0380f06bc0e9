// The default sink's volume through libpulse (PulseAudio, or PipeWire through pipewire-pulse).

#include "platform/linux/pulse_volume.h"

#include <algorithm>
#include <pulse/pulseaudio.h>
#include <utility>

namespace velmora {

namespace {

constexpr std::uint64_t k_norm = PA_VOLUME_NORM;

std::uint32_t percent_of(pa_volume_t volume) {
    const std::uint64_t percent = (std::uint64_t{volume} * 100 + k_norm / 2) / k_norm;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(percent, 100));
}

pa_volume_t volume_of(std::uint32_t percent) {
    const std::uint64_t clamped = std::min<std::uint32_t>(percent, 100);
    return static_cast<pa_volume_t>((clamped * k_norm + 50) / 100);
}

std::string context_error(pa_context* context) {
    return pa_strerror(pa_context_errno(context));
}

// Every callback wakes the callers waiting on the loop; each of them then checks its own condition.
void wake(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_signal(loop, 0);
}

void on_context_state(pa_context*, void* loop) {
    wake(static_cast<pa_threaded_mainloop*>(loop));
}

void on_operation_state(pa_operation*, void* loop) {
    wake(static_cast<pa_threaded_mainloop*>(loop));
}

struct ServerAnswer {
    pa_threaded_mainloop* loop;
    std::string default_sink;
};

void on_server_info(pa_context*, const pa_server_info* info, void* data) {
    auto& answer = *static_cast<ServerAnswer*>(data);
    if (info != nullptr && info->default_sink_name != nullptr)
        answer.default_sink = info->default_sink_name;
    wake(answer.loop);
}

struct SinkAnswer {
    pa_threaded_mainloop* loop;
    bool found = false;
    int error = PA_OK;
    std::uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
};

void on_sink_info(pa_context* context, const pa_sink_info* info, int eol, void* data) {
    auto& answer = *static_cast<SinkAnswer*>(data);
    if (eol < 0) {
        answer.error = pa_context_errno(context);
    } else if (eol == 0 && info != nullptr) {
        answer.found = true;
        answer.index = info->index;
        answer.volume = info->volume;
    }
    wake(answer.loop);
}

struct SetAnswer {
    pa_threaded_mainloop* loop;
    bool done = false;
    int error = PA_OK;
};

void on_set(pa_context* context, int success, void* data) {
    auto& answer = *static_cast<SetAnswer*>(data);
    answer.done = success != 0;
    if (success == 0)
        answer.error = pa_context_errno(context);
    wake(answer.loop);
}

struct DefaultSink {
    // The connection it was found on, ready for the next request.
    pa_context* context;
    std::uint32_t index;
    pa_cvolume volume;
};

} // namespace

// One caller's turn: holds the loop's lock (released only while waiting) and ends at a deadline that no
// wait outlives, whether the server is missing, hung or slow.
class PulseVolume::Call {
public:
    Call(PulseVolume& owner, pa_threaded_mainloop* loop) : m_owner(owner), m_loop(loop) {
        pa_threaded_mainloop_lock(m_loop);
        // A wall-clock time is turned into the loop's monotonic clock when the event is made, so a change of
        // the system's clock while waiting moves no deadline.
        timeval deadline{};
        pa_gettimeofday(&deadline);
        pa_timeval_add(&deadline, static_cast<pa_usec_t>(owner.m_time_limit.count()) * PA_USEC_PER_MSEC);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        m_deadline = api->time_new(api, &deadline, &Call::on_deadline, this);
    }

    ~Call() {
        if (m_held != nullptr)
            pa_context_unref(m_held);
        if (m_deadline != nullptr) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
            api->time_free(m_deadline);
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // A context that is ready. A context that failed or was terminated (the server went away or restarted)
    // is replaced by a new connection; one whose own attempt fails is dropped too, so the next call tries
    // again.
    Result<pa_context*> connect() {
        pa_context*& context = m_owner.m_context;
        bool attempted = false;
        for (;;) {
            if (context != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
                std::string reason = context_error(context);
                drop(context);
                if (attempted)
                    return make_error(std::move(reason));
            }
            if (context == nullptr) {
                attempted = true;
                Status started = start_connection(context);
                if (!started)
                    return make_error(started.error());
            }
            if (pa_context_get_state(context) == PA_CONTEXT_READY)
                return hold(context);
            if (!wait())
                return timed_out();
        }
    }

    // Waits until `operation` ends, and releases it. Null means the request could not be sent.
    Status finish(pa_context* context, pa_operation* operation) {
        if (operation == nullptr)
            return make_error(context_error(context));
        pa_operation_set_state_callback(operation, on_operation_state, m_loop);
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (!wait()) {
                // Cancelled with the lock held, its callback can no longer run, so the caller's answer may
                // go out of scope.
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
                return timed_out();
            }
        }
        const pa_operation_state_t state = pa_operation_get_state(operation);
        pa_operation_unref(operation);
        // An operation is cancelled when its context fails under it.
        if (state == PA_OPERATION_CANCELLED)
            return make_error(context_error(context));
        return Status::success();
    }

    // The server's default sink as it is now: its name from the server's information, then the sink by name.
    Result<DefaultSink> default_sink() {
        Result<pa_context*> context = connect();
        if (!context)
            return make_error(context.error());
        ServerAnswer server{m_loop, {}};
        Status answered = finish(*context, pa_context_get_server_info(*context, on_server_info, &server));
        if (!answered)
            return make_error(answered.error());
        if (server.default_sink.empty())
            return make_error("no default output");
        SinkAnswer sink{m_loop};
        answered = finish(*context, pa_context_get_sink_info_by_name(*context, server.default_sink.c_str(),
                                                                     on_sink_info, &sink));
        if (!answered)
            return make_error(answered.error());
        if (sink.found)
            return DefaultSink{*context, sink.index, sink.volume};
        // PipeWire names "@DEFAULT_SINK@" as the default while no sink is chosen; that name finds nothing.
        if (sink.error == PA_OK || sink.error == PA_ERR_NOENTITY)
            return make_error("no default output");
        return make_error(pa_strerror(sink.error));
    }

    pa_threaded_mainloop* loop() const { return m_loop; }

private:
    static void on_deadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto& call = *static_cast<Call*>(self);
        call.m_expired = true;
        wake(call.m_loop);
    }

    // Waits for any callback; false once the deadline has passed.
    bool wait() {
        if (m_expired)
            return false;
        pa_threaded_mainloop_wait(m_loop);
        return !m_expired;
    }

    Error timed_out() const {
        return make_error("timed out after " + std::to_string(m_owner.m_time_limit.count()) +
                          " ms waiting for the sound server");
    }

    Status start_connection(pa_context*& context) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        // The name the server shows for this client, for example in a mixer's list.
        context = pa_context_new(api, "Velmora");
        if (context == nullptr)
            return make_error("cannot create a sound server connection");
        pa_context_set_state_callback(context, on_context_state, m_loop);
        // A sound server is the session's to start; this program only looks for one.
        const char* server = m_owner.m_server.empty() ? nullptr : m_owner.m_server.c_str();
        if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            std::string reason = context_error(context);
            drop(context);
            return make_error(std::move(reason));
        }
        return Status::success();
    }

    // Another caller may replace the shared context while this one waits; the reference held here keeps the
    // one this call uses valid until the call ends.
    pa_context* hold(pa_context* context) {
        if (m_held != context) {
            if (m_held != nullptr)
                pa_context_unref(m_held);
            m_held = pa_context_ref(context);
        }
        return context;
    }

    static void drop(pa_context*& context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    PulseVolume& m_owner;
    pa_threaded_mainloop* m_loop;
    pa_time_event* m_deadline = nullptr;
    pa_context* m_held = nullptr;
    bool m_expired = false;
};

PulseVolume::PulseVolume(std::string server, std::chrono::milliseconds time_limit)
    : m_server(std::move(server)), m_time_limit(time_limit) {}

PulseVolume::~PulseVolume() {
    if (m_loop == nullptr)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

Result<pa_threaded_mainloop*> PulseVolume::loop() {
    std::lock_guard guard(m_start_lock);
    if (m_loop != nullptr)
        return m_loop;
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (loop == nullptr)
        return make_error("cannot create the sound server connection's loop");
    pa_threaded_mainloop_set_name(loop, "velmora-pulse");
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        return make_error("cannot start the sound server connection's loop");
    }
    m_loop = loop;
    return m_loop;
}

Result<std::uint32_t> PulseVolume::read_level() {
    Result<pa_threaded_mainloop*> started = loop();
    if (!started)
        return make_error(started.error());
    Call call(*this, *started);
    Result<DefaultSink> sink = call.default_sink();
    if (!sink)
        return make_error(sink.error());
    return percent_of(pa_cvolume_max(&sink->volume));
}

Status PulseVolume::set_level(std::uint32_t percent) {
    Result<pa_threaded_mainloop*> started = loop();
    if (!started)
        return make_error(started.error());
    Call call(*this, *started);
    Result<DefaultSink> sink = call.default_sink();
    if (!sink)
        return make_error(sink.error());
    // Scaling keeps the ratios between the channels: the loudest becomes the level, the others follow.
    pa_cvolume volume = sink->volume;
    pa_cvolume_scale(&volume, volume_of(percent));
    SetAnswer answer{call.loop()};
    Status finished = call.finish(sink->context, pa_context_set_sink_volume_by_index(
                                                     sink->context, sink->index, &volume, on_set, &answer));
    if (!finished)
        return finished;
    if (!answer.done)
        return make_error(pa_strerror(answer.error));
    return Status::success();
}

} // namespace velmora

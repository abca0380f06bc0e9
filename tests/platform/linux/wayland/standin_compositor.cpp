// A stand-in Wayland compositor (libwayland-server) for the Wayland adapters' tests.

#include "platform/linux/wayland/standin_compositor.h"

#include <dpms-server-protocol.h>
#include <ext-idle-notify-v1-server-protocol.h>
#include <idle-server-protocol.h>
#include <map>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server.h>
#include <wlr-output-power-management-unstable-v1-server-protocol.h>

namespace velmora::testing {

// Defined with the client-side helpers, which need libwayland-client's header.
wl_display* connect_standin_client(int fd);
void disconnect_standin_client(wl_display* display);

// Its address is the user data of its global and of the resources bound to it, so it is held by
// unique_ptr and stays put when the outputs list grows.
struct StandinOutput {
    int index = 0;
    wl_global* global = nullptr;
};

struct StandinCompositor::State {
    StandinGlobals globals;
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    wl_client* client = nullptr;
    // Forgets the client once it is gone, whichever side ended the connection.
    wl_listener client_destroyed{};
    // An eventfd watched by the event loop; writing to it is how another thread wakes the loop to
    // run tasks.
    int task_fd = -1;
    wl_event_source* task_source = nullptr;

    std::mutex mutex;
    // Signalled when a record changes or a task finishes; both run_on_thread and wait_until sleep
    // on it.
    std::condition_variable changed;
    std::vector<std::function<void()>> tasks;
    bool stopping = false;

    std::vector<std::unique_ptr<StandinOutput>> outputs;
    std::vector<StandinNotification> notifications;
    std::vector<wl_resource*> notification_resources;
    std::vector<StandinPowerRequest> power_requests;
    bool kde_supported = true;
    bool wlr_failing = false;
    bool wlr_ignoring = false;
    bool new_notifications_idle = false;
    int live_power_controls = 0;
    // wlroots hands an output's power control to one client object at a time.
    std::map<int, int> wlr_controls;

    void add_output();
    // Takes the mutex itself, so a caller must not hold it: the mutex is not recursive.
    void record(int output, std::uint32_t mode) {
        std::lock_guard guard(mutex);
        power_requests.push_back({output, mode});
        changed.notify_all();
    }
};

namespace {

using State = StandinCompositor::State;

// Valid for resources whose user data is the State, such as managers and idle notifications.
// Outputs and power controls carry other types and need their own casts.
State* state_of(wl_resource* resource) {
    return static_cast<State*>(wl_resource_get_user_data(resource));
}

// Destroying the resource also runs its destroy handler, so a client's request and a lost
// connection both end in the same forget function.
void destroy_resource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// wl_seat: the client never asks for its devices.
void seat_get_device(wl_client*, wl_resource*, std::uint32_t) {}
const struct wl_seat_interface seat_impl = {seat_get_device, seat_get_device, seat_get_device,
                                            destroy_resource};

void bind_seat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &seat_impl, data, nullptr);
}

const struct wl_output_interface output_impl = {destroy_resource};

// The user data is the StandinOutput, not the State, which is what output_index relies on. No
// geometry or mode events are sent.
void bind_output(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &output_impl, data, nullptr);
}

int output_index(wl_resource* output) {
    return static_cast<StandinOutput*>(wl_resource_get_user_data(output))->index;
}

// Idle notifications: each one is remembered with its resource, so that the test can send its events.
void forget_notification(wl_resource* resource) {
    // Runs as the resource's destroy handler, on a client's request or when the connection ends.
    // The slot is emptied but kept, so later indexes do not shift and send_idle can tell that
    // there is nothing left to send to.
    State* state = state_of(resource);
    std::lock_guard guard(state->mutex);
    for (std::size_t i = 0; i < state->notification_resources.size(); ++i) {
        if (state->notification_resources[i] == resource) {
            state->notification_resources[i] = nullptr;
            state->notifications[i].destroyed = true;
        }
    }
    state->changed.notify_all();
}

// Whether the new notification is to go idle at once.
bool remember_notification(State* state, wl_resource* resource, const char* protocol, std::uint32_t timeout) {
    std::lock_guard guard(state->mutex);
    state->notifications.push_back({protocol, timeout, false});
    state->notification_resources.push_back(resource);
    state->changed.notify_all();
    return state->new_notifications_idle;
}

const struct ext_idle_notification_v1_interface ext_notification_impl = {destroy_resource};

void ext_get_idle_notification(wl_client* client, wl_resource* notifier, std::uint32_t id,
                               std::uint32_t timeout, wl_resource*) {
    wl_resource* resource = wl_resource_create(client, &ext_idle_notification_v1_interface,
                                               wl_resource_get_version(notifier), id);
    wl_resource_set_implementation(resource, &ext_notification_impl, state_of(notifier), forget_notification);
    if (remember_notification(state_of(notifier), resource, "ext_idle_notify", timeout))
        ext_idle_notification_v1_send_idled(resource);
}

// Handlers must stand in the order of the protocol's requests: destroy comes first here, while the
// KDE table for timeouts is followed by simulate activity.
const struct ext_idle_notifier_v1_interface ext_notifier_impl = {destroy_resource, ext_get_idle_notification};

void bind_ext_notifier(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &ext_notifier_impl, data, nullptr);
}

void kde_simulate_activity(wl_client*, wl_resource*) {}
const struct org_kde_kwin_idle_timeout_interface kde_timeout_impl = {destroy_resource, kde_simulate_activity};

void kde_get_idle_timeout(wl_client* client, wl_resource* idle, std::uint32_t id, wl_resource*,
                          std::uint32_t timeout) {
    wl_resource* resource =
        wl_resource_create(client, &org_kde_kwin_idle_timeout_interface, wl_resource_get_version(idle), id);
    wl_resource_set_implementation(resource, &kde_timeout_impl, state_of(idle), forget_notification);
    if (remember_notification(state_of(idle), resource, "kde_idle", timeout))
        org_kde_kwin_idle_timeout_send_idle(resource);
}

// The manager has no destroy request, so its resource lives until the client goes.
const struct org_kde_kwin_idle_interface kde_idle_impl = {kde_get_idle_timeout};

void bind_kde_idle(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &org_kde_kwin_idle_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kde_idle_impl, data, nullptr);
}

// Power controls carry their output's index; the resource's data is the state.
struct PowerControl {
    State* state;
    int output;
    // Stays false on a refused control, so that destroying it does not give back a hold it never
    // had.
    bool holds_wlr_control = false;
};

// Frees the control that new_power_control allocated. With two controls on output 0, the first
// holds it (count 1) and the second is refused; destroying the second leaves the count at 1,
// destroying the first brings it to 0 and the next request can be granted.
void forget_power_control(wl_resource* resource) {
    auto* control = static_cast<PowerControl*>(wl_resource_get_user_data(resource));
    {
        std::lock_guard guard(control->state->mutex);
        --control->state->live_power_controls;
        if (control->holds_wlr_control)
            --control->state->wlr_controls[control->output];
        control->state->changed.notify_all();
    }
    delete control;
}

// The caller must attach the result to a resource with forget_power_control as destroy handler,
// which then owns it and lowers the live count again.
PowerControl* new_power_control(wl_resource* manager, wl_resource* output) {
    State* state = state_of(manager);
    std::lock_guard guard(state->mutex);
    ++state->live_power_controls;
    return new PowerControl{state, output_index(output)};
}

// The request is recorded before the reply goes out, so a client that has seen the new mode can
// count on the record being there.
void kde_dpms_set(wl_client*, wl_resource* resource, std::uint32_t mode) {
    auto* control = static_cast<PowerControl*>(wl_resource_get_user_data(resource));
    control->state->record(control->output, mode);
    org_kde_kwin_dpms_send_mode(resource, mode);
    org_kde_kwin_dpms_send_done(resource);
}

const struct org_kde_kwin_dpms_interface kde_dpms_impl = {kde_dpms_set, destroy_resource};

// A new control reports its support flag, the mode "on" and then done, which closes the group. The
// mode is a fixed starting value and does not follow earlier requests for the same output.
void kde_dpms_get(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource* output) {
    wl_resource* resource =
        wl_resource_create(client, &org_kde_kwin_dpms_interface, wl_resource_get_version(manager), id);
    wl_resource_set_implementation(resource, &kde_dpms_impl, new_power_control(manager, output),
                                   forget_power_control);
    bool supported = true;
    {
        // The flag is copied out so that the events are sent without the lock.
        State* state = state_of(manager);
        std::lock_guard guard(state->mutex);
        supported = state->kde_supported;
    }
    org_kde_kwin_dpms_send_supported(resource, supported ? 1 : 0);
    org_kde_kwin_dpms_send_mode(resource, ORG_KDE_KWIN_DPMS_MODE_ON);
    org_kde_kwin_dpms_send_done(resource);
}

const struct org_kde_kwin_dpms_manager_interface kde_dpms_manager_impl = {kde_dpms_get};

void bind_kde_dpms(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &org_kde_kwin_dpms_manager_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kde_dpms_manager_impl, data, nullptr);
}

void wlr_set_mode(wl_client*, wl_resource* resource, std::uint32_t mode) {
    auto* control = static_cast<PowerControl*>(wl_resource_get_user_data(resource));
    // wlroots ignores requests on a control it has refused.
    if (!control->holds_wlr_control)
        return;
    // Recorded even while wlr_ignoring is set: a test then sees that the request arrived although
    // the client gets no mode event back. The lock for that flag is taken afterwards because
    // record() locks too.
    control->state->record(control->output, mode);
    bool ignoring = false;
    {
        std::lock_guard guard(control->state->mutex);
        ignoring = control->state->wlr_ignoring;
    }
    if (!ignoring)
        zwlr_output_power_v1_send_mode(resource, mode);
}

const struct zwlr_output_power_v1_interface wlr_power_impl = {wlr_set_mode, destroy_resource};

// The control is counted as live before it is granted or refused, so a refused one also shows in
// live_power_controls until the client destroys it.
void wlr_get_output_power(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource* output) {
    wl_resource* resource =
        wl_resource_create(client, &zwlr_output_power_v1_interface, wl_resource_get_version(manager), id);
    PowerControl* control = new_power_control(manager, output);
    wl_resource_set_implementation(resource, &wlr_power_impl, control, forget_power_control);
    bool failing = false;
    {
        State* state = state_of(manager);
        std::lock_guard guard(state->mutex);
        // An output asked about for the first time gets a count of 0 from the map. Test and
        // increment share one lock, which keeps the count in step with holds_wlr_control.
        failing = state->wlr_failing || state->wlr_controls[control->output] > 0;
        if (!failing) {
            control->holds_wlr_control = true;
            ++state->wlr_controls[control->output];
        }
    }
    if (failing)
        zwlr_output_power_v1_send_failed(resource);
    else
        zwlr_output_power_v1_send_mode(resource, ZWLR_OUTPUT_POWER_V1_MODE_ON);
}

const struct zwlr_output_power_manager_v1_interface wlr_manager_impl = {wlr_get_output_power,
                                                                        destroy_resource};

void bind_wlr_manager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &zwlr_output_power_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &wlr_manager_impl, data, nullptr);
}

// Called by the event loop on the compositor's thread when task_fd is readable. Several writes may
// merge into one wake-up: two writes give a count of 2 and one call, which is why the whole list
// is taken rather than one task.
int run_tasks(int fd, std::uint32_t, void* data) {
    auto* state = static_cast<State*>(data);
    std::uint64_t count = 0;
    // Reading resets the eventfd to zero; otherwise it would stay readable and the loop would keep
    // calling this with nothing to do.
    [[maybe_unused]] ssize_t got = read(fd, &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard guard(state->mutex);
        // Tasks are run after the swap without the lock, since they take the mutex themselves.
        tasks.swap(state->tasks);
    }
    for (auto& task : tasks)
        task();
    return 0;
}

} // namespace

// The index is the list position, counted from 0. Once the thread runs this has to happen there,
// because creating a global also announces it to connected registries.
void State::add_output() {
    auto output = std::make_unique<StandinOutput>();
    output->index = static_cast<int>(outputs.size());
    output->global = wl_global_create(display, &wl_output_interface, 3, output.get(), bind_output);
    outputs.push_back(std::move(output));
}

// Sets everything up on the calling thread and starts the compositor's thread last, so nothing
// here needs the mutex. Only the globals asked for are offered, which lets a test act out a
// compositor that lacks a protocol.
StandinCompositor::StandinCompositor(StandinGlobals globals) : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.globals = globals;
    state.display = wl_display_create();
    state.loop = wl_display_get_event_loop(state.display);
    state.task_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state.task_source = wl_event_loop_add_fd(state.loop, state.task_fd, WL_EVENT_READABLE, run_tasks, &state);

    if (globals.seat)
        wl_global_create(state.display, &wl_seat_interface, 7, &state, bind_seat);
    if (globals.ext_idle)
        wl_global_create(state.display, &ext_idle_notifier_v1_interface, 1, &state, bind_ext_notifier);
    if (globals.kde_idle)
        wl_global_create(state.display, &org_kde_kwin_idle_interface, 1, &state, bind_kde_idle);
    if (globals.kde_dpms)
        wl_global_create(state.display, &org_kde_kwin_dpms_manager_interface, 1, &state, bind_kde_dpms);
    if (globals.wlr_output_power)
        wl_global_create(state.display, &zwlr_output_power_manager_v1_interface, 1, &state, bind_wlr_manager);
    for (int i = 0; i < globals.outputs; ++i)
        state.add_output();

    // An unnamed socket pair joins the two sides, with fds[0] for the server and fds[1] for the
    // client, so no display name is needed and a running compositor is not involved.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
    state.client = wl_client_create(state.display, fds[0]);
    if (state.client != nullptr) {
        state.client_destroyed.notify = [](wl_listener* listener, void*) {
            // The listener sits inside State, so its address leads back to the State that contains
            // it; the lambda can capture nothing because notify is a plain function pointer.
            State* owner = wl_container_of(listener, owner, client_destroyed);
            owner->client = nullptr;
        };
        wl_client_add_destroy_listener(state.client, &state.client_destroyed);
    }
    m_client = connect_standin_client(fds[1]);
    if (state.client == nullptr || m_client == nullptr)
        throw std::runtime_error("the stand-in compositor could not connect its client");

    // The reference stays valid because State lives on the heap and the destructor joins this
    // thread before releasing it.
    m_thread = std::thread([&state] {
        while (true) {
            {
                std::lock_guard guard(state.mutex);
                if (state.stopping)
                    break;
            }
            // Events sent by handlers wait in a buffer; without a flush before the loop sleeps,
            // the client might wait for a reply that never leaves.
            wl_display_flush_clients(state.display);
            // Waits without a time limit, so stopping is noticed only after something wakes the
            // loop.
            wl_event_loop_dispatch(state.loop, -1);
        }
    });
}

// The client goes first, while the compositor's thread can still serve the closing connection.
// After the join this thread may touch the server's objects, and it releases the task source and
// the clients before the display whose loop they use.
StandinCompositor::~StandinCompositor() {
    if (m_client != nullptr)
        disconnect_standin_client(m_client);
    // Setting the flag inside a task also wakes the loop, whose next pass sees it and ends.
    run_on_thread([this] {
        std::lock_guard guard(m_state->mutex);
        m_state->stopping = true;
    });
    m_thread.join();
    wl_event_source_remove(m_state->task_source);
    // This runs the destroy handlers of remaining resources, which lock the mutex and write to
    // State, so State must still exist and the mutex must be free.
    wl_display_destroy_clients(m_state->display);
    wl_display_destroy(m_state->display);
    close(m_state->task_fd);
}

// Runs a task on the compositor's thread and returns once it has finished. Calling it from that
// thread, or with the mutex held, would wait forever: the task could not be picked up.
void StandinCompositor::run_on_thread(std::function<void()> task) {
    bool done = false;
    std::unique_lock lock(m_state->mutex);
    // The lock is held from here until the wait releases it, so the task cannot be taken before
    // the caller is ready to wait. done may live on the caller's stack because the caller does not
    // leave before it is set.
    m_state->tasks.push_back([this, &done, task = std::move(task)] {
        task();
        // Events sent by the task leave before the caller resumes, but the client may not have
        // read them yet.
        wl_display_flush_clients(m_state->display);
        // Setting done and notifying under the lock keeps the caller from returning until this
        // guard is released.
        std::lock_guard guard(m_state->mutex);
        done = true;
        m_state->changed.notify_all();
    });
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_state->task_fd, &one, sizeof one);
    m_state->changed.wait(lock, [&] { return done; });
}

void StandinCompositor::add_output() {
    run_on_thread([this] { m_state->add_output(); });
}

// Affects controls created afterwards; those that exist have already been told.
void StandinCompositor::set_kde_supported(bool supported) {
    std::lock_guard guard(m_state->mutex);
    m_state->kde_supported = supported;
}

// Refuses controls requested from now on. One already granted keeps its hold and goes on
// answering.
void StandinCompositor::set_wlr_failing(bool failing) {
    std::lock_guard guard(m_state->mutex);
    m_state->wlr_failing = failing;
}

void StandinCompositor::set_wlr_ignoring(bool ignoring) {
    std::lock_guard guard(m_state->mutex);
    m_state->wlr_ignoring = ignoring;
}

void StandinCompositor::set_new_notifications_idle(bool idle) {
    std::lock_guard guard(m_state->mutex);
    m_state->new_notifications_idle = idle;
}

// The index counts notifications of both protocols together, in order of creation. An index out of
// range or a destroyed notification sends nothing.
void StandinCompositor::send_idle(std::size_t index, bool idle) {
    run_on_thread([this, index, idle] {
        wl_resource* resource = nullptr;
        std::string protocol;
        {
            std::lock_guard guard(m_state->mutex);
            if (index >= m_state->notification_resources.size())
                return;
            // The pointer stays valid after the lock is released, because resources are destroyed
            // on this same thread and the task is still running on it.
            resource = m_state->notification_resources[index];
            protocol = m_state->notifications[index].protocol;
        }
        if (resource == nullptr)
            return;
        // The label given to remember_notification picks the event family; sending an event of the
        // other protocol would not fit the resource's interface.
        if (protocol == "ext_idle_notify") {
            if (idle)
                ext_idle_notification_v1_send_idled(resource);
            else
                ext_idle_notification_v1_send_resumed(resource);
        } else {
            if (idle)
                org_kde_kwin_idle_timeout_send_idle(resource);
            else
                org_kde_kwin_idle_timeout_send_resumed(resource);
        }
    });
}

// Ends the connection from the server's side. Destroying the client fires client_destroyed, which
// clears the pointer, so a second call does nothing. The client's own display stays open until the
// destructor disconnects it.
void StandinCompositor::disconnect_client() {
    run_on_thread([this] {
        if (m_state->client != nullptr)
            wl_client_destroy(m_state->client);
    });
}

// Returns a copy taken under the lock, so a test can inspect it while the compositor goes on
// recording.
std::vector<StandinNotification> StandinCompositor::notifications() {
    std::lock_guard guard(m_state->mutex);
    return m_state->notifications;
}

std::vector<StandinPowerRequest> StandinCompositor::power_requests() {
    std::lock_guard guard(m_state->mutex);
    return m_state->power_requests;
}

void StandinCompositor::clear_power_requests() {
    std::lock_guard guard(m_state->mutex);
    m_state->power_requests.clear();
}

// Counts controls whose resources still exist, so a test can wait for it to reach 0 to see that
// the client has released them.
int StandinCompositor::live_power_controls() {
    std::lock_guard guard(m_state->mutex);
    return m_state->live_power_controls;
}

// Asks the condition first, so one that already holds returns at once. After about ten seconds it
// gives up with false, which turns a missing event into a failed check instead of a hang.
bool StandinCompositor::wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The condition reads the state through the getters, so it is asked without the lock; a short wait
        // covers a change that comes between the question and the wait.
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace velmora::testing

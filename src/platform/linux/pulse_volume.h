#pragma once

// The default sink's volume through libpulse (PulseAudio, or PipeWire through pipewire-pulse).

#include "platform/system_volume.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

struct pa_context;
struct pa_threaded_mainloop;

namespace velmora {

// The master volume of the sound server's default output (its default sink). A level is the loudest channel
// as a percentage of the sink's normal volume (PA_VOLUME_NORM), rounded; a level the user raised above 100 %
// reads as 100, so that the core always sees 0 to 100, and the first step from there lowers the sink to
// (100 - drop) %. Setting a level changes the whole sink once, scaling every channel by the same factor so
// that the balance stays; a level is never set above 100 %. Nothing here presses a key.
//
// The first call starts a libpulse loop on a thread of its own and connects; the connection is kept and made
// anew when it failed or the server went away, so a server that starts or restarts later is found by the
// next call. No call waits longer than the time limit for the server, however it hangs. Any thread may call,
// and calls may overlap. The server is never started on the program's behalf.
class PulseVolume final : public SystemVolume {
public:
    // `server`: a libpulse server string (for example "unix:/run/user/1000/pulse/native"); empty means the
    // server libpulse finds on its own (PULSE_SERVER, client.conf, the user's runtime folder).
    explicit PulseVolume(std::string server = {},
                         std::chrono::milliseconds time_limit = std::chrono::milliseconds(2000));
    // Disconnects and stops the loop's thread. No call may still be running.
    ~PulseVolume() override;
    PulseVolume(const PulseVolume&) = delete;
    PulseVolume& operator=(const PulseVolume&) = delete;

    // Errors are the server's texts ("Connection refused"), "no default output", or that the server did not
    // answer in time.
    Result<std::uint32_t> read_level() override;
    Status set_level(std::uint32_t percent) override;

private:
    class Call;

    // The running loop, started on the first call; null with the reason when it cannot start.
    Result<pa_threaded_mainloop*> loop();

    const std::string m_server;
    const std::chrono::milliseconds m_time_limit;
    std::mutex m_start_lock;
    pa_threaded_mainloop* m_loop = nullptr;
    // Guarded by the loop's lock; replaced when it failed or was terminated.
    pa_context* m_context = nullptr;
};

} // namespace velmora

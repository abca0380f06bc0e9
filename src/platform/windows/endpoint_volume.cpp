// The default render endpoint's master volume through Core Audio (IMMDeviceEnumerator, IAudioEndpointVolume).

#include "platform/windows/endpoint_volume.h"

#include "core/windows/system_error.h"
#include "platform/windows/com_ref.h"
#include "platform/windows/wide_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <windows.h>
// After windows.h, which they need.
#include <endpointvolume.h>
#include <mmdeviceapi.h>

namespace velmora {

namespace {

bool failed(HRESULT result) {
    return result < 0;
}

// COM on the calling thread for the lifetime of the object. A thread without COM joins the multithreaded
// apartment and leaves it again; a thread already in it is counted once more and once less, so its own
// initialisation still stands afterwards; a thread in a single-threaded apartment stays there untouched
// (uninitialising after RPC_E_CHANGED_MODE would end the caller's apartment).
class ComForThisCall {
public:
    ComForThisCall() : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;
    ~ComForThisCall() {
        // S_OK and S_FALSE both take a count that must be given back.
        if (!failed(m_result))
            CoUninitialize();
    }

    bool usable() const { return !failed(m_result) || m_result == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
};

Error failure(const char* what, HRESULT result) {
    return make_error(std::string(what) + ": " + hresult_text(result));
}

// Runs `use` on the volume control of the default output for the console role, which is the output that the
// system's own volume control shows, and releases every interface afterwards. The interfaces are declared
// after `com`, so they are released while COM is still initialised on this thread.
template <class T, class Use> Result<T> with_endpoint_volume(Use use) {
    const ComForThisCall com;
    if (!com.usable())
        return failure("COM cannot be used on this thread", com.result());

    ComRef<IMMDeviceEnumerator> enumerator;
    HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(IMMDeviceEnumerator), enumerator.put_void());
    if (failed(result) || enumerator.get() == nullptr)
        return failure("the audio device enumerator cannot be created", result);

    ComRef<IMMDevice> device;
    result = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put());
    if (result == E_NOTFOUND || (!failed(result) && device.get() == nullptr))
        return make_error("no audio output device");
    if (failed(result))
        return failure("the default audio output cannot be found", result);

    ComRef<IAudioEndpointVolume> volume;
    result =
        device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr, volume.put_void());
    if (failed(result) || volume.get() == nullptr)
        return failure("the default audio output has no volume control", result);
    return use(*volume.get());
}

} // namespace

std::uint32_t percent_from_scalar(float scalar) {
    // NaN fails every comparison, so it reads as 0 too.
    if (!(scalar > 0.0f))
        return 0;
    if (scalar >= 1.0f)
        return 100;
    // Rounded, not truncated: most levels have no exact float (0.53f is a little below 0.53), and a level set
    // as 53 must read back as 53.
    return static_cast<std::uint32_t>(std::lround(scalar * 100.0f));
}

float scalar_from_percent(std::uint32_t percent) {
    return static_cast<float>(std::min<std::uint32_t>(percent, 100)) / 100.0f;
}

Result<std::uint32_t> EndpointVolume::read_level() {
    return with_endpoint_volume<std::uint32_t>([](IAudioEndpointVolume& volume) -> Result<std::uint32_t> {
        float scalar = 0.0f;
        const HRESULT result = volume.GetMasterVolumeLevelScalar(&scalar);
        if (failed(result))
            return failure("the volume of the default audio output cannot be read", result);
        return percent_from_scalar(scalar);
    });
}

Status EndpointVolume::set_level(std::uint32_t percent) {
    return with_endpoint_volume<void>([percent](IAudioEndpointVolume& volume) -> Status {
        const HRESULT result = volume.SetMasterVolumeLevelScalar(scalar_from_percent(percent), nullptr);
        if (failed(result))
            return failure("the volume of the default audio output cannot be set", result);
        return Status::success();
    });
}

} // namespace velmora

#pragma once

// WebView2's completion and event handlers as objects that call a C++ function.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/windows/com_ref.h"

#include <atomic>
#include <functional>
#include <unknwn.h>
#include <utility>
#include <windows.h>

namespace velmora {

namespace com_handler_detail {

template <class Interface, class Method> class Handler;

// COM interfaces have no virtual destructor by design: an object is only ever deleted by its own Release,
// through its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// WebView2's handler interfaces each have one method, Invoke, with their own arguments: one class serves
// them all, taking its arguments from the method's type.
template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> function)
        : m_iid(iid), m_function(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, m_iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_function(args...); }

private:
    ~Handler() = default;

    const IID& m_iid;
    std::function<HRESULT(Args...)> m_function;
    std::atomic<ULONG> m_references{1};
};
#pragma GCC diagnostic pop

} // namespace com_handler_detail

// A new handler object implementing `Interface` (whose IID is `iid`) by `function`, with one reference for
// the caller, which hands it to WebView2 and then lets it go.
template <class Interface, class Function>
ComRef<Interface> make_handler(const IID& iid, Function&& function) {
    using Handler = com_handler_detail::Handler<Interface, decltype(&Interface::Invoke)>;
    return ComRef<Interface>(new Handler(iid, std::forward<Function>(function)));
}

} // namespace velmora

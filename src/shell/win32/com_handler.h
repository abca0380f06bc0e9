#pragma once

// COM reference counting: a small owning pointer, and WebView2's completion and event handlers as objects
// that call a C++ function.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <atomic>
#include <functional>
#include <unknwn.h>
#include <utility>
#include <windows.h>

namespace velmora {

// Holds one reference to a COM object and releases it when it goes.
template <class Interface> class ComRef {
public:
    ComRef() = default;
    // Takes over the reference `raw` carries (as returned through an out parameter).
    explicit ComRef(Interface* raw) : m_raw(raw) {}
    ComRef(const ComRef& other) : m_raw(other.m_raw) {
        if (m_raw != nullptr)
            m_raw->AddRef();
    }
    ComRef(ComRef&& other) noexcept : m_raw(std::exchange(other.m_raw, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(m_raw, other.m_raw);
        return *this;
    }
    ~ComRef() { reset(); }

    // A new reference to `raw`, which the caller keeps its own.
    static ComRef share(Interface* raw) {
        if (raw != nullptr)
            raw->AddRef();
        return ComRef(raw);
    }

    // The object asked for another of its interfaces; empty when it has none.
    template <class Other> ComRef<Other> query(const IID& iid) const {
        Other* other = nullptr;
        if (m_raw == nullptr || FAILED(m_raw->QueryInterface(iid, reinterpret_cast<void**>(&other))))
            return {};
        return ComRef<Other>(other);
    }

    void reset() {
        if (m_raw != nullptr)
            std::exchange(m_raw, nullptr)->Release();
    }
    // For an out parameter: releases what is held, then receives the new reference.
    Interface** put() {
        reset();
        return &m_raw;
    }

    Interface* get() const { return m_raw; }
    Interface* operator->() const { return m_raw; }
    explicit operator bool() const { return m_raw != nullptr; }

private:
    Interface* m_raw = nullptr;
};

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

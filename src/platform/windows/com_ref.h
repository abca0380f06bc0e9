#pragma once

// COM reference counting: a small owning pointer.

#ifndef NOMINMAX
#define NOMINMAX
#endif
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
    // The same, for calls that take the interface's id and a void**.
    void** put_void() { return reinterpret_cast<void**>(put()); }

    Interface* get() const { return m_raw; }
    Interface* operator->() const { return m_raw; }
    explicit operator bool() const { return m_raw != nullptr; }

private:
    Interface* m_raw = nullptr;
};

} // namespace velmora

#pragma once

// WebView2's completion and event handlers are one-method COM objects. This turns a callable into
// one: callback<ICoreWebView2FocusChangedEventHandler>(IID_..., [](auto*, auto*) {...}). The
// object starts with one reference, which the caller hands to a Microsoft::WRL::ComPtr (Attach).

#include <unknwn.h>

#include <atomic>
#include <utility>

namespace brisko::shell::win32 {

namespace detail {

// A COM object is destroyed by its own Release, never through an interface pointer: COM's
// interfaces have no virtual destructor, by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <typename Method>
struct InvokeArguments;

template <typename Interface, typename... Args>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  template <typename Fn>
  class Handler final : public Interface {
   public:
    Handler(const IID& iid, Fn fn) : iid_(iid), fn_(std::move(fn)) {}
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
      if (out == nullptr) return E_POINTER;
      if (riid == IID_IUnknown || riid == iid_) {
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --references_;
      if (left == 0) delete this;
      return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

   private:
    ~Handler() = default;

    const IID& iid_;
    Fn fn_;
    std::atomic<ULONG> references_{1};
  };
};
#pragma GCC diagnostic pop

}  // namespace detail

template <typename Interface, typename Fn>
Interface* callback(const IID& iid, Fn fn) {
  using Handler =
      typename detail::InvokeArguments<decltype(&Interface::Invoke)>::template Handler<Fn>;
  return new Handler(iid, std::move(fn));
}

}  // namespace brisko::shell::win32

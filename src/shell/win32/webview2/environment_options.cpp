/*
 * Implements the environment options object that WebView2's loader reads when creating the
 * environment, as a hand-written COM object with its own reference count and two interfaces. Each
 * property is a member behind a getter that hands out a CoTaskMemAlloc copy and a setter that
 * stores a copy. The target version defaults to the SDK version the build names, and the other
 * members default to empty or FALSE. make_environment_options builds one, turns custom crash
 * reporting on, and returns it with its single starting reference owned by the ComPtr.
 */
#include "shell/win32/webview2/environment_options.hpp"

#include <atomic>
#include <cstring>
#include <string>

namespace brisko::shell::win32 {

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The terminating null is copied too: for "en" the buffer is (2 + 1) * 2 = 6 bytes. The caller
// owns the buffer and frees it with CoTaskMemFree; on allocation failure *out is left null.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// A null text from the caller is stored as empty, so the getter then hands back an empty string,
// never null.
std::wstring keep(LPCWSTR text) { return text == nullptr ? std::wstring() : std::wstring(text); }
BOOL keep(BOOL value) { return value; }

HRESULT copy_out(BOOL value, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// The loader reads every property of the first interface and asks for the later ones it knows.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions3 {
 public:
  EnvironmentOptions() = default;
  EnvironmentOptions(const EnvironmentOptions&) = delete;
  EnvironmentOptions& operator=(const EnvironmentOptions&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // IUnknown maps to the first base, so every query for IUnknown yields the same pointer, as COM
    // object identity requires.
    if (riid == IID_IUnknown || riid == IID_ICoreWebView2EnvironmentOptions) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (riid == IID_ICoreWebView2EnvironmentOptions3) {
      *out = static_cast<ICoreWebView2EnvironmentOptions3*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // Each pointer handed out carries its own reference, which the caller releases.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The count starts at 1 for the creator; the Release that brings it to 0 deletes the object,
  // which is why the destructor is private.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

// A property's getter and setter over its member; a text's setter keeps a copy.
#define BRISKO_OPTION(name, in_type, out_type, member)             \
  HRESULT STDMETHODCALLTYPE get_##name(out_type* value) override { \
    return copy_out(member, value);                                \
  }                                                                \
  HRESULT STDMETHODCALLTYPE put_##name(in_type value) override {   \
    member = keep(value);                                          \
    return S_OK;                                                   \
  }
  BRISKO_OPTION(AdditionalBrowserArguments, LPCWSTR, LPWSTR, arguments_)
  BRISKO_OPTION(Language, LPCWSTR, LPWSTR, language_)
  BRISKO_OPTION(TargetCompatibleBrowserVersion, LPCWSTR, LPWSTR, target_version_)
  BRISKO_OPTION(AllowSingleSignOnUsingOSPrimaryAccount, BOOL, BOOL, single_sign_on_)
  BRISKO_OPTION(IsCustomCrashReportingEnabled, BOOL, BOOL, custom_crash_reporting_)
#undef BRISKO_OPTION

 private:
  ~EnvironmentOptions() = default;

  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_ = BRISKO_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on_ = FALSE;
  BOOL custom_crash_reporting_ = FALSE;
  // Atomic, so AddRef and Release calls from different threads keep the count consistent.
  std::atomic<ULONG> references_{1};
};

#pragma GCC diagnostic pop

}  // namespace

Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options;
  auto* made = new EnvironmentOptions();
  // Attach adopts the starting reference without AddRef, so the object is deleted when the last
  // ComPtr copy lets go.
  options.Attach(static_cast<ICoreWebView2EnvironmentOptions*>(made));
  // Set through the object's own setter after construction, since the member's default is FALSE.
  made->put_IsCustomCrashReportingEnabled(TRUE);
  return options;
}

}  // namespace brisko::shell::win32

#include "shell/gtk/portal_hotkeys.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <utility>

#include "core/text.hpp"
#include "shell/accelerator/accelerator.hpp"
#include "shell/gtk/shortcut_trigger.hpp"

namespace brisko::shell::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";
// The one shortcut of each session; desktops remember its trigger under this id.
constexpr const char* kShortcutId = "toggle-overlay";
constexpr const char* kShortcutDescription = "Show or hide the Brisko search";
// The session token of the first session, the same at every start: KDE names the record of the
// shortcut it keeps (a kglobalaccel component, with the key the person chose) after the program's
// id and this token, so another token would leave the last start's record holding the key.
constexpr const char* kSessionToken = "brisko_toggle_overlay";
constexpr int kCallTimeoutMs = 10000;

std::string take_error(GError* error, const char* otherwise) {
  std::string text = error != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return text;
}

GVariant* empty_options() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

// What a list of shortcuts (a(sa{sv})) says of ours: the trigger the desktop bound, which is
// empty when it does not describe it (the hotkey asked for then stands); a failure when the list
// lacks our shortcut, or describes its trigger as blank (bound to no key).
Result<std::string, std::string> trigger_in(GVariant* shortcuts) {
  if (shortcuts == nullptr || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})"))) {
    return Failure{std::string("the desktop bound no shortcut")};
  }
  std::optional<Result<std::string, std::string>> found;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    if (!found && g_strcmp0(id, kShortcutId) == 0) {
      const char* trigger = nullptr;
      if (!g_variant_lookup(properties, "trigger_description", "&s", &trigger)) {
        found = std::string();
      } else if (trim_unicode(trigger).empty()) {
        found = Failure{std::string("the desktop bound no key to the shortcut")};
      } else {
        found = std::string(trigger);
      }
    }
    g_variant_unref(properties);
  }
  if (!found) return Failure{std::string("the desktop bound no shortcut")};
  return std::move(*found);
}

// Our one shortcut, with the hotkey as its preferred trigger (a(sa{sv}), floating).
GVariant* our_shortcut(const std::string& trigger) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "description",
                        g_variant_new_string(kShortcutDescription));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                        g_variant_new_string(trigger.c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &properties);
  return g_variant_builder_end(&shortcuts);
}

// The registering thread's own context as its thread-default one, for the signals the
// registration subscribes to, while it lasts.
class ThreadDefault {
 public:
  explicit ThreadDefault(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ThreadDefault(const ThreadDefault&) = delete;
  ThreadDefault& operator=(const ThreadDefault&) = delete;
  ~ThreadDefault() { g_main_context_pop_thread_default(context_); }

 private:
  GMainContext* context_;
};

}  // namespace

struct PortalHotkeys::Binding {
  std::string text;   // as registered
  std::string shown;  // the desktop's trigger when it reads as a hotkey text, else `text`
  std::string session;
  platform::HotkeyHandler handler;
  // Unregistered, its session kept for a rebinding through ConfigureShortcuts.
  bool withdrawn = false;
  bool pressed = false;
};

struct PortalHotkeys::Answer {
  std::uint32_t code = 2;
  GVariant* results = nullptr;  // owned
  Answer() = default;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  Answer(Answer&& other) noexcept
      : code(other.code), results(std::exchange(other.results, nullptr)) {}
  Answer& operator=(Answer&& other) noexcept {
    std::swap(code, other.code);
    std::swap(results, other.results);
    return *this;
  }
  ~Answer() {
    if (results != nullptr) g_variant_unref(results);
  }
};

PortalHotkeys::PortalHotkeys(Options options, PressObserver on_press)
    : options_(std::move(options)), on_press_(std::move(on_press)) {
  context_ = g_main_context_new();
  // A connection of its own, not the one GTK shares: the host registry accepts an id only
  // before any other portal call from the same connection, and GTK asks the portal for its
  // settings when it opens a Wayland display.
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address != nullptr) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (bus_ == nullptr) {
    g_clear_error(&error);
    return;
  }
  // Request and session paths name the caller by its unique name, ':' dropped and '.' as '_'.
  std::string unique = g_dbus_connection_get_unique_name(bus_);
  if (!unique.empty() && unique.front() == ':') unique.erase(0, 1);
  std::replace(unique.begin(), unique.end(), '.', '_');
  sender_ = unique;

  // First of the portal calls: from 1.21 on, a program outside a sandbox is known to the portal
  // only by the id it registers. A portal before 1.19.4 has no registry; that is no failure.
  if (!options_.app_id.empty()) {
    GVariant* reply =
        call(kPortalPath, kRegistry, "Register",
             g_variant_new("(s@a{sv})", options_.app_id.c_str(), empty_options()), nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&error);
  }
  GVariant* reply = call(kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kShortcuts, "version"), "(v)", &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version_ = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  if (version_ == 0) return;

  // On the main loop (the default context while the shell is built).
  const auto on_signal =
      +[](GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
          const char* /*interface*/, const char* member, GVariant* parameters, gpointer self) {
        static_cast<PortalHotkeys*>(self)->on_shortcut_signal(member, parameters);
      };
  for (const char* member : {"Activated", "Deactivated"}) {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kShortcuts, member, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, this, nullptr));
  }
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kSession, "Closed", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection* /*bus*/, const char* /*sender*/, const char* path,
          const char* /*interface*/, const char* /*member*/, GVariant* /*parameters*/,
          gpointer self) { static_cast<PortalHotkeys*>(self)->on_session_closed(path); },
      this, nullptr));
}

PortalHotkeys::~PortalHotkeys() {
  unregister_all();
  for (const unsigned id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
  if (bus_ != nullptr) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  g_main_context_unref(context_);
}

GVariant* PortalHotkeys::call(const std::string& path, const char* interface, const char* method,
                              GVariant* parameters, const char* reply_type, GError** error) const {
  return g_dbus_connection_call_sync(bus_, kPortalName, path.c_str(), interface, method, parameters,
                                     reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error);
}

std::string PortalHotkeys::next_token() {
  return "brisko" + std::to_string(++tokens_) + "_" + std::to_string(g_random_int());
}

std::string PortalHotkeys::session_token() const {
  // A second session while the first is open (two hotkeys at once) needs a path of its own.
  const std::lock_guard lock(mutex_);
  for (int n = 1;; ++n) {
    const std::string token = n == 1 ? kSessionToken : kSessionToken + ("_" + std::to_string(n));
    const std::string ending = "/" + token;
    const bool taken = std::any_of(bindings_.begin(), bindings_.end(), [&](const auto& binding) {
      return binding->session.ends_with(ending);
    });
    if (!taken) return token;
  }
}

bool PortalHotkeys::wait_for(const bool& done) {
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(options_.answer_deadline.count()));
  g_source_set_callback(
      timer,
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(timer, context_);
  while (!done && !expired) g_main_context_iteration(context_, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return done;
}

Result<PortalHotkeys::Answer, std::string> PortalHotkeys::await_request(
    const std::string& token, const std::function<GVariant*(GError**)>& start) {
  struct Waiting {
    bool arrived = false;
    Answer answer;
  } waiting;
  const auto on_response =
      +[](GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
          const char* /*interface*/, const char* /*member*/, GVariant* parameters, gpointer data) {
        auto* w = static_cast<Waiting*>(data);
        if (w->arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        g_variant_get(parameters, "(u@a{sv})", &w->answer.code, &w->answer.results);
        w->arrived = true;
      };
  // Subscribed before the call, on the path the portal will use, so that an answer given at once
  // is not missed; delivered on the private context, the registration's thread-default one.
  const std::string expected = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
  std::vector<unsigned> subscribed;
  const auto subscribe = [&](const std::string& path) {
    subscribed.push_back(g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kRequest, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_response, &waiting, nullptr));
  };
  const auto unsubscribe = [&] {
    for (const unsigned id : subscribed) g_dbus_connection_signal_unsubscribe(bus_, id);
  };
  subscribe(expected);
  GError* error = nullptr;
  GVariant* reply = start(&error);
  if (reply == nullptr) {
    unsubscribe();
    return Failure{take_error(error, "the portal did not answer")};
  }
  const char* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  const std::string request = handle;
  g_variant_unref(reply);
  // Portals before 0.9 chose the path themselves.
  if (request != expected) subscribe(request);
  const bool arrived = wait_for(waiting.arrived);
  unsubscribe();
  if (!arrived) {
    GVariant* closed = call(request, kRequest, "Close", nullptr, nullptr, &error);
    if (closed != nullptr) g_variant_unref(closed);
    g_clear_error(&error);
    return Failure{std::string("the desktop did not answer in time")};
  }
  return std::move(waiting.answer);
}

Result<PortalHotkeys::Session, std::string> PortalHotkeys::create_session(
    const std::string& trigger) {
  const std::string token = next_token();
  const std::string session_name = session_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(session_name.c_str()));
  // KDE binds only the shortcuts named here and answers BindShortcuts by opening its settings.
  // Portal 1.16 passes the option on to the desktop; later ones drop an option they do not know.
  g_variant_builder_add(&options, "{sv}", "shortcuts", our_shortcut(trigger));
  GVariant* parameters = g_variant_new("(a{sv})", &options);
  Session session;
  session.path = std::string(kPortalPath) + "/session/" + sender_ + "/" + session_name;
  {
    const std::lock_guard lock(mutex_);
    pending_session_ = session.path;
    pending_closed_ = false;
  }
  auto answer = await_request(token, [&](GError** error) {
    return call(kPortalPath, kShortcuts, "CreateSession", parameters, "(o)", error);
  });
  if (!answer) return Failure{answer.error()};
  if (answer->code != 0) return Failure{std::string("the desktop refused a shortcuts session")};
  // Documented as a string, sent as an object path by some desktops.
  GVariant* handle = g_variant_lookup_value(answer->results, "session_handle", nullptr);
  if (handle != nullptr) {
    if (g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH)) {
      session.path = g_variant_get_string(handle, nullptr);
      const std::lock_guard lock(mutex_);
      pending_session_ = session.path;
    }
    g_variant_unref(handle);
  }
  // A desktop that bound the shortcuts of the options lists them here: its answer stands, and a
  // BindShortcuts would only open its settings.
  if (GVariant* listed = g_variant_lookup_value(answer->results, "shortcuts", nullptr)) {
    session.bound = trigger_in(listed);
    g_variant_unref(listed);
  }
  return session;
}

Result<std::string, std::string> PortalHotkeys::bind(const std::string& session,
                                                     const std::string& trigger) {
  const std::string token = next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  GVariant* parameters =
      g_variant_new("(o@a(sa{sv})sa{sv})", session.c_str(), our_shortcut(trigger), "", &options);
  auto answer = await_request(token, [&](GError** error) {
    return call(kPortalPath, kShortcuts, "BindShortcuts", parameters, "(o)", error);
  });
  if (!answer) return Failure{answer.error()};
  if (answer->code != 0) return Failure{std::string("the desktop refused the shortcut")};
  GVariant* bound = g_variant_lookup_value(answer->results, "shortcuts", nullptr);
  auto described = trigger_in(bound);
  if (bound != nullptr) g_variant_unref(bound);
  return described;
}

Result<std::string, std::string> PortalHotkeys::configure(const std::string& session) {
  struct Waiting {
    const std::string* session;
    bool arrived = false;
    std::optional<Result<std::string, std::string>> trigger;
  } waiting{&session, false, std::nullopt};
  const unsigned id = g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kShortcuts, "ShortcutsChanged", kPortalPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
          const char* /*interface*/, const char* /*member*/, GVariant* parameters, gpointer data) {
        auto* w = static_cast<Waiting*>(data);
        if (w->arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) {
          return;
        }
        const char* changed = nullptr;
        GVariant* shortcuts = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &changed, &shortcuts);
        if (*w->session == changed) {
          w->trigger = trigger_in(shortcuts);
          w->arrived = true;
        }
        g_variant_unref(shortcuts);
      },
      &waiting, nullptr);
  GError* error = nullptr;
  GVariant* reply =
      call(kPortalPath, kShortcuts, "ConfigureShortcuts",
           g_variant_new("(os@a{sv})", session.c_str(), "", empty_options()), nullptr, &error);
  const bool asked = reply != nullptr;
  if (asked) g_variant_unref(reply);
  std::string failure = asked ? "" : take_error(error, "the portal did not answer");
  const bool arrived = asked && wait_for(waiting.arrived);
  g_dbus_connection_signal_unsubscribe(bus_, id);
  if (!asked) return Failure{failure};
  if (!arrived) return Failure{std::string("the desktop changed no shortcut in time")};
  if (!*waiting.trigger) return Failure{std::string("the desktop dropped the shortcut")};
  return std::move(*waiting.trigger);
}

void PortalHotkeys::close(const std::string& session) {
  GError* error = nullptr;
  GVariant* reply = call(session, kSession, "Close", nullptr, nullptr, &error);
  if (reply != nullptr) g_variant_unref(reply);
  g_clear_error(&error);
}

PortalHotkeys::Binding* PortalHotkeys::find(const std::string& text, bool withdrawn) const {
  for (const auto& binding : bindings_) {
    if (binding->withdrawn == withdrawn && (binding->text == text || binding->shown == text)) {
      return binding.get();
    }
  }
  return nullptr;
}

platform::ShellStatus PortalHotkeys::register_hotkey(const std::string& text,
                                                     platform::HotkeyHandler handler) {
  if (bus_ == nullptr || version_ == 0) {
    return Failure{std::string("the desktop offers no global shortcuts")};
  }
  auto parsed = parse_accelerator(text);
  if (!parsed) return Failure{parsed.error()};
  std::optional<std::string> kept_session;
  {
    const std::lock_guard lock(mutex_);
    if (find(text, false) != nullptr) {
      return Failure{"hotkey \"" + text + "\" is registered already"};
    }
    // Version 2 rebinds a withdrawn session through the desktop's own dialog: desktops keep the
    // trigger they bound under the shortcut's id, so a new session would get the old one back.
    const auto kept = std::find_if(bindings_.begin(), bindings_.end(),
                                   [](const auto& binding) { return binding->withdrawn; });
    if (kept != bindings_.end() && version_ >= 2) {
      Binding& binding = **kept;
      if (binding.text == text || binding.shown == text) {
        binding.handler = std::move(handler);
        binding.withdrawn = false;
        binding.pressed = false;
        return Done{};
      }
      kept_session = binding.session;
    }
  }

  const ThreadDefault on_this_thread(context_);
  if (kept_session) {
    auto changed = configure(*kept_session);
    if (!changed) return Failure{changed.error()};
    const std::lock_guard lock(mutex_);
    const auto kept = std::find_if(bindings_.begin(), bindings_.end(), [&](const auto& binding) {
      return binding->withdrawn && binding->session == *kept_session;
    });
    if (kept == bindings_.end()) return Failure{std::string("the desktop ended the session")};
    Binding& binding = **kept;
    binding.text = text;
    binding.shown = other_trigger(*changed, *parsed).value_or(text);
    binding.handler = std::move(handler);
    binding.withdrawn = false;
    binding.pressed = false;
    return Done{};
  }

  const std::string trigger = shortcut_trigger(*parsed);
  auto session = create_session(trigger);
  if (!session) return Failure{session.error()};
  auto bound = session->bound ? std::move(*session->bound) : bind(session->path, trigger);
  if (!bound) {
    close(session->path);
    return Failure{bound.error()};
  }
  auto binding = std::make_unique<Binding>();
  binding->text = text;
  binding->session = session->path;
  binding->shown = other_trigger(*bound, *parsed).value_or(text);
  binding->handler = std::move(handler);
  const std::lock_guard lock(mutex_);
  pending_session_.clear();
  if (pending_closed_) return Failure{std::string("the desktop ended the session")};
  bindings_.push_back(std::move(binding));
  return Done{};
}

platform::ShellStatus PortalHotkeys::unregister_hotkey(const std::string& text) {
  std::vector<std::string> closing;
  {
    const std::lock_guard lock(mutex_);
    Binding* binding = find(text, false);
    if (binding == nullptr) return Failure{"hotkey \"" + text + "\" is not registered"};
    if (version_ >= 2) {
      // Kept for the rebinding that follows a recording; at most one is kept.
      for (const auto& other : bindings_) {
        if (other->withdrawn) closing.push_back(other->session);
      }
      std::erase_if(bindings_, [](const auto& other) { return other->withdrawn; });
      binding->withdrawn = true;
      binding->pressed = false;
    } else {
      closing.push_back(binding->session);
      std::erase_if(bindings_, [&](const auto& other) { return other.get() == binding; });
    }
  }
  for (const std::string& session : closing) close(session);
  return Done{};
}

void PortalHotkeys::unregister_all() {
  std::vector<std::unique_ptr<Binding>> ending;
  {
    const std::lock_guard lock(mutex_);
    ending.swap(bindings_);
  }
  for (const auto& binding : ending) close(binding->session);
}

std::optional<std::string> PortalHotkeys::bound_trigger(const std::string& text) const {
  const std::lock_guard lock(mutex_);
  for (const auto& binding : bindings_) {
    if (!binding->withdrawn && binding->text == text && binding->shown != text) {
      return binding->shown;
    }
  }
  return std::nullopt;
}

void PortalHotkeys::on_shortcut_signal(const char* member, GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char* session = nullptr;
  const char* id = nullptr;
  guint64 timestamp = 0;
  GVariant* options = nullptr;
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
  const char* token = nullptr;
  const std::string activation_token =
      g_variant_lookup(options, "activation_token", "&s", &token) ? token : "";
  g_variant_unref(options);
  if (g_strcmp0(id, kShortcutId) != 0) return;
  const bool pressed = g_strcmp0(member, "Activated") == 0;
  std::string text;
  platform::HotkeyHandler handler;
  {
    const std::lock_guard lock(mutex_);
    const auto it = std::find_if(bindings_.begin(), bindings_.end(), [&](const auto& binding) {
      return !binding->withdrawn && binding->session == session;
    });
    if (it == bindings_.end()) return;
    Binding& binding = **it;
    // Some desktops repeat Activated while the keys are held: only the first one counts.
    if (binding.pressed == pressed) return;
    binding.pressed = pressed;
    // Copies: the handler may unregister this very hotkey.
    text = binding.shown;
    handler = binding.handler;
  }
  if (pressed && on_press_) on_press_(activation_token);
  handler(text,
          pressed ? platform::HotkeyEventState::kPressed : platform::HotkeyEventState::kReleased);
}

void PortalHotkeys::on_session_closed(const char* path) {
  // The desktop ended the session (the person withdrew the permission, or the portal restarted):
  // the hotkey is gone until the next registration.
  const std::lock_guard lock(mutex_);
  if (pending_session_ == path) pending_closed_ = true;
  std::erase_if(bindings_, [&](const auto& binding) { return binding->session == path; });
}

}  // namespace brisko::shell::gtk

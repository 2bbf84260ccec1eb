#pragma once

// The page protocol both shells speak with their pages. A page posts {id, cmd, args, secret?};
// a name with a colon is one of the shell's page-side operations (see page_operations.hpp), any
// other name is one of the program's commands. Each call is settled exactly once through
// `window.__BRISKO__.__settle(id, ok, value)` and events reach the listeners a page subscribed
// through `window.__BRISKO__.__event(name, payload)`. A reply belongs to the call id and the page
// load that made the call: a page loaded again numbers its calls from 1 anew.
//
// Main thread only, but for the resolvers it hands to the commands and run_page_command.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret_string.hpp"
#include "platform/shell.hpp"
#include "shell/bridge/page_host.hpp"

namespace brisko::shell::bridge {

struct PageMessage {
  std::uint64_t id = 0;  // 1 and up; a message without one is dropped
  std::string cmd;
  SecretString args{std::string_view("{}")};
  std::optional<SecretString> secret;  // text that travels beside the arguments (clipboard)
  bool from_app_origin = false;        // the page was served from the embedded assets
};

// The shell's rejection text for a command name the dispatcher does not know.
std::string unknown_command_text(const std::string& command);

// The start-up scripts of a window's page, in order: the core interface (told its window label),
// then the launch-at-login, clipboard, global-hotkey, notification and URL-opener plugins.
std::vector<std::string> page_startup_scripts(std::string_view label);

// Runs a command the bridge accepted, from any thread; a name the handler does not know is
// rejected with unknown_command_text.
void run_page_command(const platform::CommandHandler& commands,
                      platform::CommandInvocation invocation);

class PageBridge {
 public:
  // Told of every call that was answered, with the command or operation name.
  using AnsweredListener =
      std::function<void(const std::string& label, const std::string& name, bool resolved)>;

  PageBridge(PageHost& host, platform::AppIdentity identity, platform::CommandHandler commands,
             AnsweredListener answered = {});
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;
  // Replies still on their way are dropped.
  ~PageBridge();

  // A page began to load in the window (or its page process is gone): its subscriptions end and
  // replies to calls of the page before are for nobody.
  void page_started(const std::string& label);
  void window_gone(const std::string& label);

  // Takes a message and runs it to its end: a page-side operation here, a command through the
  // command handler.
  void receive(const std::string& label, PageMessage message);
  // Takes a message on the main thread: a page-side operation runs here and now, and a command
  // of the program comes back, to be run where the shell runs the core (run_page_command); none
  // when the message is settled already (or has nothing to settle).
  std::optional<platform::CommandInvocation> accept(const std::string& label, PageMessage message);

  // To the window's page if it listens for the event; the payload is JSON text.
  void emit(const std::string& label, const std::string& event, const std::string& payload_json);
  void emit_to_all(const std::string& event, const std::string& payload_json);
  [[nodiscard]] bool listens(const std::string& label, const std::string& event) const;

  // For the page-side operations.
  [[nodiscard]] PageHost& host() { return host_; }
  [[nodiscard]] const platform::AppIdentity& identity() const { return identity_; }
  void subscribe(const std::string& label, const std::string& event, bool on);

  // Held by what may outlive the bridge (command resolvers): null once the bridge is gone.
  struct Liveness;
  void deliver_reply(const std::string& label, std::uint64_t page_load, std::uint64_t call_id,
                     bool ok, const SecretString& json, const std::string& name);

 private:
  struct Page {
    std::uint64_t load = 0;
    std::set<std::string> subscriptions;
  };

  void settle(const std::string& label, std::uint64_t call_id, bool ok, std::string_view json);
  // Settles the call and tells the listener.
  void answer(const std::string& label, std::uint64_t call_id, bool ok, std::string_view json,
              const std::string& name);

  PageHost& host_;
  platform::AppIdentity identity_;
  platform::CommandHandler commands_;
  AnsweredListener answered_;
  std::shared_ptr<Liveness> liveness_;
  std::map<std::string, Page> pages_;
  // Loads are numbered across windows, so a window built again under the same label never
  // takes the replies meant for the one before.
  std::uint64_t next_load_ = 1;
};

}  // namespace brisko::shell::bridge

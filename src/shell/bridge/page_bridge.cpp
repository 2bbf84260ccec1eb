/*
 * Connects pages to the program's commands. accept checks each page message and does one of three
 * things: it runs a built-in operation (a name containing ':'), refuses a command from a foreign
 * origin, or turns the command into a CommandInvocation whose PageResolver answers later from any
 * thread. The answer is posted to the host's loop and settled by script only if the same page load
 * is still there. Liveness is shared between the bridge and its resolvers, so an answer arriving
 * after the bridge is destroyed is dropped. Each page record holds a load number and the events
 * the page subscribed to.
 */
#include "shell/bridge/page_bridge.hpp"

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "shell/bridge/page_operations.hpp"
#include "shell/bridge/page_scripts.hpp"
#include "shell/bridge/posted_messages.hpp"

namespace brisko::shell::bridge {

// Shared by the bridge and every resolver it made. The bridge clears both pointers under the mutex
// in its destructor, and a resolver that then finds bridge null does nothing.
struct PageBridge::Liveness {
  std::mutex mutex;
  PageBridge* bridge = nullptr;
  PageHost* host = nullptr;
};

namespace {

// Encodes the text as a quoted, escaped JSON string literal so that any text can be spliced into a
// script.
std::string json_text(std::string_view text) { return nlohmann::json(text).dump(); }

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The one answer to one page call, from whichever thread the command ends on.
class PageResolver final : public platform::CommandResolver {
 public:
  PageResolver(std::shared_ptr<PageBridge::Liveness> liveness, std::string label,
               std::uint64_t page_load, std::uint64_t call_id, std::string command)
      : liveness_(std::move(liveness)),
        label_(std::move(label)),
        page_load_(page_load),
        call_id_(call_id),
        command_(std::move(command)) {}
  PageResolver(const PageResolver&) = delete;
  PageResolver& operator=(const PageResolver&) = delete;
  // answered_ is set by whichever of resolve, reject or this destructor comes first, so this
  // rejection reaches the page only when the call was never answered.
  ~PageResolver() override {
    // A command that drops its resolver still settles the page's call.
    answer(false, SecretString(json_text("command " + command_ + " ended without a reply")));
  }

  void resolve(SecretString reply_json) override { answer(true, std::move(reply_json)); }
  void reject(SecretString rejection_json) override { answer(false, std::move(rejection_json)); }

 private:
  void answer(bool ok, SecretString json) {
    // The exchange lets exactly one caller win even when resolve and reject race on two threads.
    if (answered_.exchange(true)) return;
    // The lock stays held while posting, so the bridge's destructor cannot null host between the
    // check and the call.
    std::lock_guard lock(liveness_->mutex);
    if (liveness_->bridge == nullptr) return;
    // Always through the loop: the page hears the answer after the call's own handler returned.
    liveness_->host->post_message([liveness = liveness_, label = label_, load = page_load_,
                                   call = call_id_, ok, json = std::move(json),
                                   command = command_] {
      // The bridge is looked up again on the loop, because it may be destroyed between posting and
      // running. The lock is released before deliver_reply runs.
      PageBridge* target = nullptr;
      {
        std::lock_guard guard(liveness->mutex);
        target = liveness->bridge;
      }
      if (target != nullptr) target->deliver_reply(label, load, call, ok, json, command);
    });
  }

  std::shared_ptr<PageBridge::Liveness> liveness_;
  std::string label_;
  std::uint64_t page_load_;
  std::uint64_t call_id_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

}  // namespace

std::string unknown_command_text(const std::string& command) {
  return "command " + command + " not found";
}

// The label constant is joined into the same string as core_js, so it is defined before that
// script runs. The other scripts follow in this order.
std::vector<std::string> page_startup_scripts(std::string_view label) {
  return {"const BRISKO_WINDOW_LABEL = " + json_text(label) + ";\n" +
              std::string(text_of(page_scripts::core_js())),
          std::string(text_of(page_scripts::autostart_js())),
          std::string(text_of(page_scripts::clipboard_js())),
          std::string(text_of(page_scripts::global_shortcut_js())),
          std::string(text_of(page_scripts::notification_js())),
          std::string(text_of(page_scripts::opener_js()))};
}

PageBridge::PageBridge(PageHost& host, platform::AppIdentity identity,
                       platform::CommandHandler commands, AnsweredListener answered)
    : host_(host),
      identity_(std::move(identity)),
      commands_(std::move(commands)),
      answered_(std::move(answered)),
      liveness_(std::make_shared<Liveness>()) {
  liveness_->bridge = this;
  liveness_->host = &host;
}

PageBridge::~PageBridge() {
  std::lock_guard lock(liveness_->mutex);
  liveness_->bridge = nullptr;
  liveness_->host = nullptr;
}

void PageBridge::page_started(const std::string& label) {
  // operator[] creates the record on a first load. A reload keeps the record but gives it a new
  // load number and drops the old subscriptions, so deliver_reply ignores replies meant for the
  // previous load.
  Page& page = pages_[label];
  page.load = next_load_++;
  page.subscriptions.clear();
}

// Once the record is gone, later emits, subscriptions and replies for this label do nothing.
void PageBridge::window_gone(const std::string& label) { pages_.erase(label); }

void PageBridge::subscribe(const std::string& label, const std::string& event, bool on) {
  const auto it = pages_.find(label);
  // A label whose page never started has no record, so its subscription is ignored.
  if (it == pages_.end()) return;
  if (on) {
    it->second.subscriptions.insert(event);
  } else {
    it->second.subscriptions.erase(event);
  }
}

bool PageBridge::listens(const std::string& label, const std::string& event) const {
  const auto it = pages_.find(label);
  return it != pages_.end() && it->second.subscriptions.contains(event);
}

void PageBridge::emit(const std::string& label, const std::string& event,
                      const std::string& payload_json) {
  // Nothing is sent to a page that did not subscribe, or that the host says is not showing an app
  // page.
  if (!listens(label, event) || !host_.shows_app_page(label)) return;
  const std::string script = std::string(kEventScriptStart) + json_text(event) + "," +
                             (payload_json.empty() ? "null" : payload_json) + ");";
  host_.evaluate_script(label, SecretString(script), ScriptKind::kEvent);
}

void PageBridge::emit_to_all(const std::string& event, const std::string& payload_json) {
  // Copied first: a window may be gone by a later step of the same call.
  std::vector<std::string> labels;
  labels.reserve(pages_.size());
  for (const auto& [label, page] : pages_) labels.push_back(label);
  for (const std::string& label : labels) emit(label, event, payload_json);
}

void PageBridge::settle(const std::string& label, std::uint64_t call_id, bool ok,
                        std::string_view json) {
  // The reply may hold a copied secret: it is put together in a SecretString.
  SecretString script(kSettleScriptStart);
  // Call 7 answered ok with {"a":1} gives kSettleScriptStart followed by 7,true,{"a":1});.
  script.append(std::to_string(call_id));
  script.append(ok ? ",true," : ",false,");
  script.append(json.empty() ? std::string_view("null") : json);
  script.append(");");
  host_.evaluate_script(label, script, ScriptKind::kReply);
}

void PageBridge::answer(const std::string& label, std::uint64_t call_id, bool ok,
                        std::string_view json, const std::string& name) {
  settle(label, call_id, ok, json);
  // The listener hears of each call settled through here, with its command or operation name,
  // after settle.
  if (answered_) answered_(label, name, ok);
}

void PageBridge::deliver_reply(const std::string& label, std::uint64_t page_load,
                               std::uint64_t call_id, bool ok, const SecretString& json,
                               const std::string& name) {
  const auto it = pages_.find(label);
  // The window went away, or its page was loaded again: nobody waits for the answer, and the new
  // page's call of the same id is another call.
  if (it == pages_.end() || it->second.load != page_load) return;
  answer(label, call_id, ok, json.view(), name);
}

void PageBridge::receive(const std::string& label, PageMessage message) {
  if (auto invocation = accept(label, std::move(message))) {
    // accept settles operations and refusals itself, so only a page command reaches the handler.
    run_page_command(commands_, std::move(*invocation));
  }
}

std::optional<platform::CommandInvocation> PageBridge::accept(const std::string& label,
                                                              PageMessage message) {
  const auto page = pages_.find(label);
  // An unknown label is dropped as well, since there is no page record to answer.
  if (page == pages_.end() || message.id == 0) return std::nullopt;  // nothing to settle
  // A ':' in the name marks a built-in operation. It is answered through the reply lambda rather
  // than a resolver, and the origin flag is passed on to run_page_operation instead of being
  // checked here.
  if (message.cmd.find(':') != std::string::npos) {
    const std::string& op = message.cmd;
    const auto reply = [&](bool ok, std::string_view json) {
      answer(label, message.id, ok, json, op);
    };
    // Parsed without exceptions. Malformed text yields a discarded value, which is not an object,
    // so it is refused just like a non-object such as [1].
    const nlohmann::json args = nlohmann::json::parse(message.args.view(), nullptr, false);
    if (!args.is_object()) {
      reply(false, json_text("invalid arguments for " + op));
      return std::nullopt;
    }
    run_page_operation({*this, label, op, args, message.secret, reply}, message.from_app_origin);
    return std::nullopt;
  }
  // A foreign page is rejected through settle directly, so the answered listener is not told.
  if (!message.from_app_origin) {
    settle(label, message.id, false,
           json_text("commands are open only to the program's own pages"));
    return std::nullopt;
  }
  // The resolver keeps the current load number, so an answer arriving after a reload is dropped.
  auto resolver =
      std::make_shared<PageResolver>(liveness_, label, page->second.load, message.id, message.cmd);
  return platform::CommandInvocation{message.cmd, std::move(message.args), label, resolver};
}

void run_page_command(const platform::CommandHandler& commands,
                      platform::CommandInvocation invocation) {
  const std::shared_ptr<platform::CommandResolver> resolver = invocation.resolver;
  const std::string name = invocation.command;
  // The invocation is moved into the handler, so the resolver and name are copied out first. A
  // missing handler, or one that returns false, means nobody took the command.
  const bool taken = commands && commands(std::move(invocation));
  // This rejection sets answered_, so the resolver's destructor adds no second answer.
  if (!taken) resolver->reject(SecretString(json_text(unknown_command_text(name))));
}

}  // namespace brisko::shell::bridge

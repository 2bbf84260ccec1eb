#include "commands/revalidation.hpp"

#include <memory>
#include <utility>

#include "bw/bw_status.hpp"
#include "commands/session_guard.hpp"
#include "core/text.hpp"
#include "session/auth_snapshot.hpp"
#include "session/logged_out_event.hpp"

namespace brisko {
namespace {

bool session_lost(const Result<BwStatus>& status) {
  if (!status) return true;
  const std::string lowered = ascii_lowercase(status->status);
  return lowered == "locked" || lowered == "loggedout" || lowered == "unauthenticated";
}

void apply_outcome(const RevalidationContext& context, const Result<BwStatus>& status) {
  if (session_lost(status)) {
    clear_session(context.session, context.vault);
    clear_auth_snapshot(context.auth);
    announce_logged_out(context.events);
    return;
  }
  update_auth_snapshot(context.auth, *status);
}

// Applies the outcome of one check exactly once: the status its job delivered or, when the job
// ends without delivering (it threw, or the pool released it unrun), a failure that counts as a
// lost session.
class CheckOutcome {
 public:
  explicit CheckOutcome(const RevalidationContext& context) : context_(context) {}
  CheckOutcome(const CheckOutcome&) = delete;
  CheckOutcome& operator=(const CheckOutcome&) = delete;
  ~CheckOutcome() {
    if (applied_) return;
    try {
      apply_outcome(context_,
                    Failure{make_error(error_kind::kFailed, "Status revalidation task failed")});
    } catch (...) {
      // Nothing is left to tell: the session stays as it was until the next check.
    }
  }
  void apply(const Result<BwStatus>& status) {
    applied_ = true;
    apply_outcome(context_, status);
  }

 private:
  RevalidationContext context_;
  bool applied_ = false;
};

}  // namespace

void revalidate_session(const RevalidationContext& context) {
  context.runtime.spawn([context] {
    auto token = current_session_token(context.session, context.vault, context.clock);
    if (!token) return;
    auto outcome = std::make_shared<CheckOutcome>(context);
    context.runtime.spawn_blocking([context, outcome, held = std::move(token)] {
      try {
        auto status = std::make_shared<Result<BwStatus>>(read_bw_status(held));
        context.runtime.spawn([outcome, status] { outcome->apply(*status); });
      } catch (...) {
        // `outcome` answers for the job when it is released.
      }
    });
  });
}

}  // namespace brisko

#include "session/revalidation.hpp"

#include <utility>

#include "bw/bw_status.hpp"
#include "core/text.hpp"
#include "session/auth_snapshot.hpp"
#include "session/logged_out_event.hpp"
#include "session/session_token.hpp"

namespace brisko {
namespace {

// The job of the blocking pool. A job that fails instead of delivering a status (the runner
// could not allocate, start a reader thread, ...) is one more way the session counts as lost.
Result<BwStatus> status_job(const std::optional<SecretString>& token) {
  try {
    return read_bw_status(token);
  } catch (...) {
    return Failure{make_error(error_kind::kFailed, "Status revalidation task failed")};
  }
}

bool session_lost(const Result<BwStatus>& status) {
  if (!status) return true;
  const std::string lowered = ascii_lowercase(status->status);
  return lowered == "locked" || lowered == "loggedout" || lowered == "unauthenticated";
}

void apply_outcome(const RevalidationContext& context, const Result<BwStatus>& status) {
  if (session_lost(status)) {
    clear_session(context.session, context.vault);
    clear_auth_snapshot(context.auth);
    reset_auth_validation(context.validation);
    announce_logged_out(context.events);
    return;
  }
  update_auth_snapshot(context.auth, *status);
  record_auth_validation(context.validation, context.clock.monotonic_now());
}

}  // namespace

void revalidate_session(const RevalidationContext& context) {
  context.runtime.spawn([context] {
    auto token = current_session_token(context.session, context.vault, context.clock);
    if (!token) {
      reset_auth_validation(context.validation);
      return;
    }
    context.runtime.spawn_blocking([context, held = std::move(token)] {
      auto status = status_job(held);
      context.runtime.spawn(
          [context, outcome = std::move(status)] { apply_outcome(context, outcome); });
    });
  });
}

}  // namespace brisko

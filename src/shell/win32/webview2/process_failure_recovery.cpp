#include "shell/win32/webview2/process_failure_recovery.hpp"

namespace brisko::shell::win32 {

Recovery recovery_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind, int unresponsive_reports) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return Recovery::kRenewEnvironment;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The runtime shows its error page in a new render process meanwhile.
      return Recovery::kReloadPage;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return unresponsive_reports >= kUnresponsiveReportsBeforeReload ? Recovery::kReloadPage
                                                                      : Recovery::kNone;
    default:
      // Frames (the pages have none), GPU, utility and helper processes: started again by the
      // runtime, the page unharmed.
      return Recovery::kNone;
  }
}

bool retries_controller_creation(HRESULT failure, int attempts) {
  if (failure == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) || failure == E_ABORT) return false;
  return attempts < kControllerCreationAttempts;
}

}  // namespace brisko::shell::win32

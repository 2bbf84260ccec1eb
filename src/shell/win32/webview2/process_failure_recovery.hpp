#pragma once

// What a window's web view does when WebView2's processes fail, as Microsoft advises: the browser
// process gone takes every controller with it, so the environment and each controller are made
// anew; a page whose render process is gone, or that stays unresponsive, is loaded again; the
// other processes come back by themselves. A controller that cannot be created is asked for again
// from a new environment (a runtime update may have removed the old one's files), a few times.

#include <WebView2.h>

namespace brisko::shell::win32 {

enum class Recovery { kNone, kReloadPage, kRenewEnvironment };

// The runtime repeats the report every few seconds while the page hangs: a few in a row are a
// page that will not come back by itself.
inline constexpr int kUnresponsiveReportsBeforeReload = 3;
inline constexpr int kControllerCreationAttempts = 3;

// `unresponsive_reports`: how many the page has had since it last loaded, this one included.
[[nodiscard]] Recovery recovery_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                    int unresponsive_reports);

// Whether a controller creation that failed with `failure` after `attempts` tries is tried again.
// Never for options that differ from those of a running instance (ERROR_INVALID_STATE: the same
// request fails again) nor for a window destroyed meanwhile (E_ABORT).
[[nodiscard]] bool retries_controller_creation(HRESULT failure, int attempts);

}  // namespace brisko::shell::win32

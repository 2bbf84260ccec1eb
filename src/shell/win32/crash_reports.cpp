#include "shell/win32/crash_reports.hpp"

#include <windows.h>

#include <string>

#include "shell/win32/launch_at_login.hpp"

// werapi.h of mingw-w64 does not compile as it stands; the one function, as documented.
extern "C" HRESULT WINAPI WerAddExcludedApplication(PCWSTR program, BOOL all_users);

namespace brisko::shell::win32 {

void keep_crashes_unreported() {
  // No dialog that offers to send or debug the crash; the children (bw, the web view's processes)
  // inherit the mode.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Out of Windows Error Reporting for this user: no report is queued or sent, and no dump is
  // kept for one.
  const std::wstring program = program_path();
  if (!program.empty()) WerAddExcludedApplication(program.c_str(), FALSE);
}

}  // namespace brisko::shell::win32

#pragma once

// The options the one environment is created with: those of the runtime's defaults, targeting
// the SDK the program was built with, and custom crash reporting on, so that the web processes'
// crash data is not sent to Microsoft (the program collects none either: the minidumps stay in
// the data folder, where FailureReportFolderPath points).

#include <WebView2.h>
#include <wrl/client.h>

namespace brisko::shell::win32 {

Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace brisko::shell::win32

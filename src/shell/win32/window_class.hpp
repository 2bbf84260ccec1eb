#pragma once

#include <windows.h>

namespace brisko::shell::win32 {

// Registers one of the program's window classes: the arrow cursor and the program's icon, the
// window procedure given. True when the class exists afterwards (registered now or before).
bool register_window_class(const wchar_t* name, WNDPROC procedure);

}  // namespace brisko::shell::win32

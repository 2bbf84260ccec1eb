#pragma once

// The program's own crash leaves nothing behind: no Windows Error Reporting dialog, report or
// dump (a dump of its memory may hold the vault's secrets), as the Linux program writes no core
// file. Called first in main.

namespace brisko::shell::win32 {

void keep_crashes_unreported();

}  // namespace brisko::shell::win32

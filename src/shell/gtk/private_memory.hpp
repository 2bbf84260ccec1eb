#pragma once

namespace brisko::shell::gtk {

// Keeps the program's memory, which holds the session key and every cached record while the vault
// is unlocked, out of core files and out of reach of the user's other programs: the core file
// limit is set to 0, soft and hard (so nothing started later can raise it again, and the web
// engine's processes inherit it), and the process is made non-dumpable, which also refuses other
// processes of the same user a ptrace attach and a read of /proc/<pid>/mem. Called first thing in
// main, before any thread exists, so that no thread ever runs without it.
void keep_memory_private() noexcept;

}  // namespace brisko::shell::gtk

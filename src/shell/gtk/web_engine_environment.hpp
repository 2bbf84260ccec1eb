#pragma once

namespace brisko::shell::gtk {

// WebKit's processes take some of their settings only from the environment they inherit from
// this program. Sets those the pages are better off with, unless the user has set them already,
// and withholds each one it sets from the programs Brisko starts (the CLI, the browser a link
// opens in). Runs before any thread starts: setenv is not safe beside a thread that reads the
// environment.
void prepare_web_engine_environment();

// Sets one variable for this program and the libraries it hosts, unless the user has set it (their
// value stands, and is passed on), and withholds what it sets from the programs Brisko starts.
// Before any thread starts, as above.
void set_for_this_program(const char* name, const char* value);

}  // namespace brisko::shell::gtk

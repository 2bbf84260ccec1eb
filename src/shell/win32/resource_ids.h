#pragma once

// The resources of brisko.rc, shared with the sources that load them.
#define BRISKO_APP_ICON 1
#define BRISKO_TRAY_ICON 2

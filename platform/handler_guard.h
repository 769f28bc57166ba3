#pragma once

#include <functional>

// Runs an event handler. An exception escaping it ends the handler there:
// its message is shown in the standard error box (caption "ICQQuendel",
// error icon, no owner) and the program goes on. Qt does not let an
// exception pass through signals and slots, so every handler connected to a
// signal goes through here. Returns false when the handler was ended by an
// error.
bool Guarded(const std::function<void()>& handler);

// Runs an event handler so that an error escaping it is shown and the program goes on.

#include "handler_guard.h"

#include <exception>

#include "error.h"
#include "services.h"

bool Guarded(const std::function<void()>& handler) {
    std::string message;
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unbekannter Fehler";
    }
    Services().messages->Show(nullptr, "ICQQuendel", message, MsgButtons::Ok, MsgIcon::Error);
    return false;
}

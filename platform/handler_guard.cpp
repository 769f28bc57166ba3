// Runs event handlers so that no error escapes them unseen.

#include "handler_guard.h"

#include <exception>
#include <new>

#include "error.h"
#include "services.h"

std::string CurrentErrorText() {
    try {
        // Rethrows the caller's current exception to sort it by type; with none active,
        // std::terminate runs.
        throw;
    } catch (const std::bad_alloc&) {
        // Caught before its base std::exception, whose branch would show what() instead.
        return "Nicht genug Arbeitsspeicher.";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

bool Guarded(const std::function<void()>& handler) {
    std::string message;
    try {
        handler();
        return true;
    } catch (...) {
        // Needs the exception still current, so it runs here; the box waits until handling has
        // ended.
        message = CurrentErrorText();
    }
    Services().messages->Show(nullptr, "ICQQuendel", message, MsgButtons::Ok, MsgIcon::Error);
    return false;
}

// Event handlers run so that an error escaping them is shown and the program goes on.

#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <utility>

// Runs an event handler. An exception escaping it ends the handler there:
// its message is shown in the standard error box (caption "ICQQuendel",
// error icon, no owner) and the program goes on. Qt does not let an
// exception pass through signals and slots, so every handler connected to a
// signal goes through here. Returns false when the handler was ended by an
// error.
bool Guarded(const std::function<void()>& handler);

// The text the user sees for the exception being handled; call it only
// inside a catch block. A PlatformError's own message; "Nicht genug
// Arbeitsspeicher." for std::bad_alloc; another exception's what(); for
// anything else "Unbekannter Fehler".
std::string CurrentErrorText();

// Connects `signal` of `sender` to `handler`, which then runs through
// Guarded; the signal's arguments are not passed on. The connection ends
// with `context`.
template <class Sender, class Signal>
QMetaObject::Connection ConnectGuarded(const Sender* sender, Signal signal, const QObject* context,
                                       std::function<void()> handler) {
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)] { Guarded(handler); });
}

#pragma once

#include <QObject>
#include <functional>
#include <utility>

namespace pimo {

// A two-way reference to a value owned elsewhere. A form row reads the value with get, writes every
// edit back with set at once, so the owner sees each keystroke, and redraws when the owner
// announces a change through observe (which may be empty: then nothing else changes the value).
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
    // Calls `onChange` after every change of the value, for as long as `context` lives.
    std::function<void(QObject* context, std::function<void()> onChange)> observe;
};

// A binding to a value of `owner` read by `getter`, written by `setter` and announced by the signal
// `changed`.
template <class T, class Owner, class Getter, class Setter, class Signal>
Binding<T> bindProperty(Owner& owner, Getter getter, Setter setter, Signal changed) {
    return {
        [&owner, getter] { return T((owner.*getter)()); },
        [&owner, setter](T value) { (owner.*setter)(std::move(value)); },
        [&owner, changed](QObject* context, std::function<void()> onChange) {
            QObject::connect(&owner, changed, context, std::move(onChange));
        },
    };
}

}  // namespace pimo

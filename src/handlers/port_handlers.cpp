#include "handlers/port_handlers.h"

#include <cstddef>
#include <optional>

#include "form/field_number.h"

namespace {

// The entry a list's index names, or nothing when the index names none (-1 for
// no choice; anything else outside the list is treated the same way).
const std::string* chosenEntry(const ListBox& list) {
    if (list.listIndex < 0 || static_cast<std::size_t>(list.listIndex) >= list.entries.size()) {
        return nullptr;
    }
    return &list.entries[static_cast<std::size_t>(list.listIndex)];
}

// A baud rate read from a list entry: a whole, positive number that fits
// CommRate. Anything else is no rate at all.
std::optional<std::int16_t> rateFromEntry(const std::string& text) {
    const std::optional<double> number = fieldNumber(text);
    if (!number || integerPart(*number) != *number) {
        return std::nullopt;
    }
    const std::optional<std::int16_t> rate = wholeAs<std::int16_t>(*number);
    if (!rate || *rate <= 0) {
        return std::nullopt;
    }
    return rate;
}

// What the open button does when a step fails; a failed reopening after a
// baud-rate change ends the same way, so the user learns the port is closed.
void showOpenFailure(Window& w) {
    w.form.light = StatusLight::Red;
    w.dialogs.message("串口已打开或被占用！", "出错提示", MessageIcon::Warning);
}

}  // namespace

std::string settingsText(std::int16_t rate) {
    return wholeNumberText(rate) + ",N,8,1";
}

void OpenOnComm(Window& w) {
    // Input is always binary in our component, so only the threshold is left
    // to set: every received byte raises a receive event.
    w.MSComm1.setRThreshold(1);
}

void choosePort(Window& w) {
    Form& f = w.form;
    CommPort& port = w.MSComm1;

    if (port.portOpen()) {
        port.close();
    }

    const std::string* entry = chosenEntry(f.Combo1);
    if (entry == nullptr) {
        w.dialogs.message("请选择端口");
        return;
    }

    // A refused number is skipped: the component keeps the port it had, and
    // reading it back below makes CommNum name that port, which is reopened.
    (void)port.setCommPort(static_cast<std::int16_t>(f.Combo1.listIndex + 1));
    f.CommNum = port.commPort();

    // Refused settings are skipped too: the port opens with those it holds.
    (void)port.setSettings(settingsText(f.CommRate));

    if (port.portOpen()) {
        return;
    }

    // A port that cannot be opened stays closed, without a message; the next
    // request finds it closed and says so.
    (void)port.open();
    OpenOnComm(w);
    f.PortReady = true;
}

void chooseBaud(Window& w) {
    Form& f = w.form;
    CommPort& port = w.MSComm1;

    // The entries are the four rates start-up puts in the list; an index or a
    // text that gives no usable rate changes nothing rather than applying a
    // made-up one.
    const std::string* entry = chosenEntry(f.Combo2);
    if (entry == nullptr) {
        return;
    }
    const std::optional<std::int16_t> rate = rateFromEntry(*entry);
    if (!rate) {
        return;
    }
    f.CommRate = *rate;

    if (!port.portOpen()) {
        // A refused settings text is skipped here: the open button sets the
        // settings again from CommRate and reports it then.
        (void)port.setSettings(settingsText(f.CommRate));
        return;
    }

    port.close();
    if (!port.setSettings(settingsText(f.CommRate)) || !port.open()) {
        showOpenFailure(w);
    }
}

void openPort(Window& w) {
    Form& f = w.form;
    CommPort& port = w.MSComm1;

    if (!port.portOpen()) {
        if (!port.setSettings(settingsText(f.CommRate))) {
            showOpenFailure(w);
            return;
        }
        f.light = StatusLight::Green;
        if (!port.open()) {
            showOpenFailure(w);
        }
        return;
    }

    // Reopening keeps the settings the port already has.
    f.light = StatusLight::Green;
    port.close();
    if (!port.open()) {
        showOpenFailure(w);
    }
}

void closePort(Window& w) {
    w.form.light = StatusLight::Red;
    if (w.MSComm1.portOpen()) {
        w.MSComm1.close();
    }
}

#include "handlers/startup.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "form/field_number.h"
#include "handlers/port_handlers.h"

namespace {

// Looks through the first 24 entries for the text, chooses the first match and
// runs the list's selection handler at once, as a selection from code does.
// Nothing is chosen when no entry matches.
template <typename Handler>
void selectFromCode(Window& w, ListBox& list, const std::string& text, Handler onSelect) {
    const std::size_t searched = std::min<std::size_t>(24, list.entries.size());
    for (std::size_t i = 0; i < searched; ++i) {
        if (list.entries[i] == text) {
            selectEntry(list, static_cast<int>(i));
            onSelect(w);
            return;
        }
    }
}

}  // namespace

void startUp(Window& w) {
    Form& f = w.form;
    CommPort& port = w.MSComm1;

    f.txtStationID = "1";

    f.Combo2.entries = {"2400", "4800", "9600", "19200"};
    f.Combo2.listIndex = -1;

    f.CommNum = 1;
    f.txtDataLength = "10";
    f.CommRate = 9600;

    // The baud-rate handler runs here with the port still closed, so it only
    // sets the settings.
    selectFromCode(w, f.Combo2, "9600", chooseBaud);

    // The component is always binary, reads everything buffered and raises no
    // send events, so only these are left to configure. A refused port number
    // or settings text is skipped: the port selection below sets both again.
    (void)port.setCommPort(1);
    port.discardInput();
    port.setRThreshold(1);
    (void)port.setSettings(settingsText(f.CommRate));

    // The port selection opens the port; a port that cannot be opened leaves
    // the window to start with it closed, without a message.
    selectFromCode(w, f.Combo1, "COM" + wholeNumberText(f.CommNum), choosePort);

    f.PortReady = true;
}

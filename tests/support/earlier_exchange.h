#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

#include "window_fixture.h"

// Helpers for the tests of the requests that the set buttons and the address
// frame send.

using Frames = std::vector<std::vector<std::uint8_t>>;

inline std::vector<std::uint8_t> bytesOf(const QByteArray& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    return {bytes.begin(), bytes.end()};
}

// A request as txtCommand shows it: "FA 06 ... 65 ".
inline std::string commandText(const QByteArray& hex) {
    return QByteArray::fromHex(hex).toHex(' ').toUpper().toStdString() + " ";
}

// A window that still shows an earlier register read of earlierReply bytes,
// so that every change a handler makes (or must not make) is visible.
struct EarlierExchangeWindow : WindowFixture {
    EarlierExchangeWindow(bool open, std::int16_t earlierReply) {
        if (open) {
            port.open();
        }
        port.setRThreshold(earlierReply);
        port.calls.clear();
        Form& form = w.form;
        form.ReplyKind = 1;
        form.ReplyLength = earlierReply;
        form.txtCommand = "previous";
        form.txtState = "old reply";
        form.light = StatusLight::Yellow;
        form.txtStationID = "7";
        form.PortReady = true;
        form.RecvCount = 3;
        form.lblErrCounter = "3";
        form.lblCounter = "4";
    }
};

#include "handlers/device_address.h"

#include <cstdint>
#include <optional>

#include "form/field_number.h"
#include "handlers/send_request.h"
#include "modbus/request_frames.h"

void readAddress(Window& w) {
    Form& form = w.form;
    form.ReplyKind = ReplyKinds::AddressReport;  // the reply's first byte is the module's address
    form.txtState.clear();
    resetReceive(w);
    sendRequest(w, addressReadRequest(), 6);
}

void changeAddress(Window& w) {
    Form& form = w.form;
    const std::optional<double> current = fieldNumber(form.txtSetID[0]);
    if (!current) {
        w.dialogs.message("你输入的原设备地址格式有误!");
        return;
    }
    const std::optional<double> next = fieldNumber(form.txtSetID[1]);
    if (!next) {
        w.dialogs.message("你输入的目标设备地址格式有误!");
        return;
    }
    const double a = integerPart(*current);
    const double b = integerPart(*next);
    if (a == 0 || b == 0) {
        w.dialogs.message("请指定正确的设备地址，正确值范围为1-250");
        return;
    }
    if (b > 250) {
        w.dialogs.message("请指定正确的设备地址，正确值范围为1-250!");
        return;
    }
    // The current address may be 251 to 255 (a module set outside the usual
    // range must still be reachable), but each address has to fit its byte.
    const std::optional<std::uint8_t> station = wholeAs<std::uint8_t>(a);
    const std::optional<std::uint8_t> address = wholeAs<std::uint8_t>(b);
    if (!station || !address) {
        w.dialogs.message("请指定正确的设备地址，正确值范围为1-250!");
        return;
    }

    form.ReplyKind = ReplyKinds::AddressChange;  // the echo's byte 3 is the new address
    form.txtState.clear();
    resetReceive(w);
    form.ReplyLength = 6;
    sendRequest(w, addressChangeRequest(*station, *address), form.ReplyLength);
}

#include "handlers/parameter_write.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "client/gas_presets.h"
#include "form/field_number.h"
#include "handlers/send_request.h"
#include "modbus/protocol.h"
#include "modbus/request_frames.h"

namespace {

constexpr int kFirstParameterField = 2;  // cmdSet(i) writes txtValue(i + 2)

// Beyond this no entry can come back into a register value, and inside it
// the conversion to float is always defined.
constexpr double kFloatSafe = 1e9;

// The register value an entry is sent as, negative entries in their 16-bit
// two's complement form. The entry is taken at single precision first, and
// that decides the edge cases: -0.3 becomes 65535.7f and no longer fits,
// 65534.501 becomes 65534.5f and goes to 65534. Nothing when the result does
// not round into 0 to 65535.
std::optional<std::uint16_t> registerValue(double entry) {
    if (!(entry > -kFloatSafe && entry < kFloatSafe)) {
        return std::nullopt;
    }
    float v = static_cast<float>(entry);
    if (v < 0) {
        v = static_cast<float>(v + 65536.0f);
    }
    return wholeAs<std::uint16_t>(roundHalfEven(static_cast<double>(v)));
}

}  // namespace

void writeParameter(Window& w, int index) {
    // Only the eight set buttons call this.
    if (index < 0 || index >= kParameterCount) {
        return;
    }
    Form& form = w.form;
    const std::optional<double> entry =
        fieldNumber(form.txtValue[std::size_t(index) + std::size_t(kFirstParameterField)]);
    if (!entry) {
        w.dialogs.message("你输入的值有误，请输入0-9的数据，不能含字母！");
        return;
    }
    const std::optional<std::uint16_t> value = registerValue(*entry);
    if (!value) {
        // Refused before anything changes: a frame for it would carry a
        // different number than the one the user typed.
        w.dialogs.message("你输入的值超出范围，请输入0-65535的数据！");
        return;
    }

    form.ReplyKind = ReplyKinds::AddressReport;  // the echo names the answering station
    form.txtState.clear();
    resetReceive(w);
    sendRequest(w, parameterWriteRequest(index, *value), 6);
}

void fillGasPreset(Window& w, int index) {
    // Only the five preset buttons call this.
    if (index < 0 || index >= int(kGasPresets.size())) {
        return;
    }
    const GasPreset& preset = kGasPresets[std::size_t(index)];
    for (int k = 0; k < kParameterCount; ++k) {
        w.form.txtValue[std::size_t(k) + std::size_t(kFirstParameterField)] =
            std::string(preset.values[std::size_t(k)]);
    }
    if (!preset.unit.empty()) {
        w.form.lblDanWei0 = std::string(preset.unit);
    }
}

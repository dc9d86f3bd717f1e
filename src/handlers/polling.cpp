#include "handlers/polling.h"

#include <optional>

#include "form/field_number.h"
#include "handlers/register_read.h"

namespace {

// The cycle count wraps after this many reads.
constexpr double kLastCycle = 65535;

}  // namespace

void startPolling(Window& w) {
    Form& f = w.form;
    // The counters start over even when the interval below is refused.
    f.lblCounter = "1";
    f.lblErrCounter = "1";
    f.RecvCount = 1;

    const std::optional<double> interval = fieldNumber(f.txtTimerSet);
    if (!interval) {
        w.dialogs.message("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
        return;
    }
    // The range test takes the integer part, the interval the rounded value,
    // so 60000.6 passes and ticks every 60001 ms.
    const double whole = integerPart(*interval);
    if (whole > 60000 || whole < 50) {
        w.dialogs.message("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
        return;
    }
    const std::optional<int> milliseconds = wholeAs<int>(roundHalfEven(*interval));
    if (!milliseconds) {
        // Cannot happen inside the range just tested; a start without an
        // interval would leave the timer as it was.
        return;
    }

    f.PortReady = true;
    f.Timer2Interval = *milliseconds;
    f.Timer2Enabled = true;
}

void stopPolling(Window& w) {
    w.form.Timer2Enabled = false;
}

void pollTick(Window& w) {
    Form& f = w.form;
    if (!fieldNumber(f.txtDataLength)) {
        f.txtDataLength = "1";
    }

    // Both counts start over together: a received count left above the cycle
    // count would make every read stand back until the cycles caught up.
    const std::optional<double> cycles = fieldNumber(f.lblCounter);
    if (cycles && *cycles > kLastCycle) {
        f.lblCounter = "0";
        f.RecvCount = 0;
        f.lblErrCounter = "0";
    }

    if (!f.PortReady) {
        return;
    }
    // A field the read refuses would otherwise bring its message back at
    // every tick and keep the user from reaching the field or "停止": hold
    // polling until "循环" or a port selection resumes it.
    if (registerRead(w) == ReadOutcome::FieldRefused) {
        f.PortReady = false;
    }
}

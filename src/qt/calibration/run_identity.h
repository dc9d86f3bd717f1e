#pragma once

#include <QString>

// Who calibrates which module, as the operator types it at the start of a
// run: the operator and the serial number always, the model and the gas
// when known.
struct RunIdentity {
    QString operatorName;
    QString serial;
    QString model;
    QString gas;

    bool operator==(const RunIdentity&) const = default;
};

/*
 * Keeps the window's handler current even during a loan, and saves its threshold only on the first
 * lend(), before the borrower can change it.
 */
#include "serial/lendable_port.h"

void LendablePort::setOnComm(std::function<void()> handler) {
    ownersHandler_ = std::move(handler);
    if (!lent_) {
        port_.setOnComm(ownersHandler_);
    }
}

CommPort& LendablePort::lend() {
    if (!lent_) {
        lent_ = true;
        ownersThreshold_ = port_.rThreshold();
    }
    return port_;
}

void LendablePort::giveBack() {
    if (!lent_) {
        return;
    }
    lent_ = false;
    port_.setOnComm(ownersHandler_);
    port_.setRThreshold(ownersThreshold_);
}

#pragma once

#include "form/dialogs.h"
#include "form/form.h"
#include "serial/comm_port.h"

// The window as its handlers see it: its contents and the two things it talks
// to. Every handler is a function over a Window.
struct Window {
    Form form;
    CommPort& MSComm1;
    Dialogs& dialogs;
};

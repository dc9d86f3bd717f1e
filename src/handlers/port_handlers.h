#pragma once

#include <cstdint>
#include <string>

#include "form/window.h"

// Choosing the port and the baud rate, opening and closing the port.

// "9600,N,8,1": the rate's decimal digits and the fixed character format.
std::string settingsText(std::int16_t rate);

void choosePort(Window& w);  // a port chosen in Combo1
void chooseBaud(Window& w);  // a baud rate chosen in Combo2
void openPort(Window& w);    // "打开串口"
void closePort(Window& w);   // "关闭串口"

// Arms receive events after the port selection's attempt to open the port.
void OpenOnComm(Window& w);

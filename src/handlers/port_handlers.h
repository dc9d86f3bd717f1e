#pragma once

#include <cstdint>
#include <string>

#include "form/window.h"

// Choosing the port and the baud rate, opening and closing the port.

// "9600,N,8,1": the rate's decimal digits and the fixed character format.
std::string settingsText(std::int16_t rate);

void Combo1_Click(Window& w);    // a port chosen in Combo1
void Combo2_Click(Window& w);    // a baud rate chosen in Combo2
void cmdCom_Click(Window& w);    // "打开串口"
void Command1_Click(Window& w);  // "关闭串口"

// Arms receive events after the port selection's attempt to open the port.
void OpenOnComm(Window& w);

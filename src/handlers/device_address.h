/*
 * Declares the handlers that read and change a module's station address.
 */
#pragma once

#include "form/window.h"

void readAddress(Window& w);    // "读地址"
void changeAddress(Window& w);  // "执行"

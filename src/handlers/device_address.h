#pragma once

#include "form/window.h"

void cmdReadAdd_Click(Window& w);   // "读地址"
void cmdChangeID_Click(Window& w);  // "执行"

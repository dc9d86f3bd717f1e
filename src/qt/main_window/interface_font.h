#pragma once

// Makes the application's font one that has Chinese, where the default has
// none. Call once the application object exists, before any window is made.
void preferChineseInterfaceFont();

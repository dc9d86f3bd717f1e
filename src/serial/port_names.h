#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where COMn is on this machine. On Windows COMn is the system's own name.
// Elsewhere the folder $XDG_CONFIG_HOME/gasbench/ports (default
// ~/.config/gasbench/ports) may hold a link named COMn pointing at a device
// (/dev/ttyUSB0, a pseudo-terminal); without one, COMn is /dev/ttyS(n-1).
// The window only reads that folder; --link and --unlink (port_links.h), the
// simulator and tests write links.

std::filesystem::path portFolder();

// The device to open for COMn: the canonical path of the link's target (so that
// two names for one device lock the same file), or nothing when the link
// points nowhere.
std::optional<std::string> portDevicePath(int number);

// The device a port's name opens, as --port and a bench file name it: COMn
// (COM1 to COM25) as above, any other name as the path of a device, made
// canonical; so two names of one device give the same path. Nothing for a
// path to nothing.
std::optional<std::string> namedDevicePath(std::string_view name);

// A device named by its path (as --port and a bench file may name one) is
// opened as a port number of this process's own, above the window's COM1 to
// COM25: the number the same path was given before, else the next one free;
// nothing once every number up to 255 is taken. portDevicePath names the
// device for it. The port folder and the environment are left alone, so COMn
// stays what the user linked, for every thread and every part of the program.
std::optional<int> devicePortNumber(const std::string& path);

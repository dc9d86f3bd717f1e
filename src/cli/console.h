#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <ostream>
#include <string>

// Where a command's results and complaints go.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool progress = false;            // standard error is a terminal: show how far a long job is
    std::function<bool()> cancelled;  // a stop signal came: Ctrl+C, SIGTERM, SIGHUP

    void complain(const std::string& why) const { err << "gasbench-cli: " << why << '\n'; }

    // One result of --json: one object, one line, out at once for a script reading along.
    void print(const nlohmann::json& object) const { out << object.dump() << '\n' << std::flush; }

    // A line of progress over the last one; nothing unless on a terminal.
    void showProgress(const std::string& line) const {
        if (progress) {
            err << '\r' << line << "\033[K" << std::flush;
        }
    }
    void endProgress() const {
        if (progress) {
            err << "\r\033[K" << std::flush;
        }
    }
};

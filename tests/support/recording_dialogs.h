#pragma once

#include <functional>
#include <string>
#include <vector>

#include "form/dialogs.h"

// Dialogs for core tests: records every message box instead of showing it.
class RecordingDialogs : public Dialogs {
public:
    struct Shown {
        std::string text;
        std::string title;
        MessageIcon icon;
    };
    std::vector<Shown> shown;
    std::function<void()> whileOpen;  // runs as if the user looked at the box before closing it

    void message(const std::string& text, const std::string& title, MessageIcon icon) override {
        shown.push_back({text, title, icon});
        if (whileOpen) {
            whileOpen();
        }
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const Shown& box : shown) {
            result.push_back(box.text);
        }
        return result;
    }
};

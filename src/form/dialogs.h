#pragma once

#include <string>

enum class MessageIcon { None, Warning };

// Modal message boxes with one OK button. message() returns when the user has
// closed the box. An empty title means the application's title, which is the
// window's caption.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void message(const std::string& text, const std::string& title = {},
                         MessageIcon icon = MessageIcon::None) = 0;
};

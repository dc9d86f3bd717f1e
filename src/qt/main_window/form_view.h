#pragma once

#include <QObject>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "form/form.h"
#include "qt/main_window/widget_factory.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

// Form on the main window's controls: what the user types goes into Form as
// it is typed, and render() shows what the handlers left there. The controls
// hold nothing Form does not.
class FormView : public QObject {
public:
    FormView(Form& form, const Controls& controls, QObject* parent);

    void render();

private:
    void bindFields(const Controls& controls);
    void bindLists(const Controls& controls);

    Form& form_;
    std::vector<std::pair<QLineEdit*, std::string*>> lineFields_;
    std::vector<std::pair<QPlainTextEdit*, std::string*>> textFields_;
    std::vector<std::pair<QLabel*, std::string*>> labelTexts_;
    std::vector<std::pair<QComboBox*, ListBox*>> lists_;
    std::vector<QLineEdit*> valueEdits_;                // txtValue(0..9), for their colours
    std::vector<std::vector<std::string>> listsShown_;  // the entries each list was given
    std::array<QWidget*, 3> lights_{};                  // by StatusLight
};

// Timer2 as Form has it: ticking every Timer2Interval ms while enabled.
void syncTimer(QTimer& timer, const Form& form);

/*
 * Keeps a Form and the widgets that show it in step. The constructor looks the widgets up once and
 * connects them, so the user's typing lands in Form at once; render() carries Form back to the
 * widgets and has to be called after anything else has changed it. Nothing here runs a handler or
 * stores an entry chosen from a list. syncTimer() does for a timer what render() does for the
 * widgets.
 */
#include "qt/main_window/form_view.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>

#include "qt/main_window/text_colour.h"
#include "qt/tools/utf8_text.h"

// Keeps a reference to the Form and plain pointers to the widgets, so both must outlive the use of
// this object; controls is needed only during construction.
FormView::FormView(Form& form, const Controls& controls, QObject* parent)
    : QObject(parent), form_(form) {
    bindFields(controls);
    bindLists(controls);
    for (const StatusLight light : {StatusLight::Green, StatusLight::Yellow, StatusLight::Red}) {
        lights_[static_cast<std::size_t>(light)] = controls.light(light);
    }
}

void FormView::bindFields(const Controls& controls) {
    Form& f = form_;
    lineFields_ = {
        {controls.get<QLineEdit>("txtStationID"), &f.txtStationID},
        {controls.get<QLineEdit>("txtFunID"), &f.txtFunID},
        {controls.get<QLineEdit>("txtStartID"), &f.txtStartID},
        {controls.get<QLineEdit>("txtDataLength"), &f.txtDataLength},
        {controls.get<QLineEdit>("txtTimerSet"), &f.txtTimerSet},
    };
    for (std::size_t i = 0; i < f.txtSetID.size(); ++i) {
        lineFields_.emplace_back(controls.get<QLineEdit>(indexed("txtSetID", i)), &f.txtSetID[i]);
    }
    for (std::size_t i = 0; i < f.txtValue.size(); ++i) {
        // Kept in the order of txtValue, as render() pairs valueEdits_[i] with
        // txtValueForeColor[i].
        valueEdits_.push_back(controls.get<QLineEdit>(indexed("txtValue", i)));
        lineFields_.emplace_back(valueEdits_.back(), &f.txtValue[i]);
    }
    for (const auto& bound : lineFields_) {
        std::string* field = bound.second;
        // textEdited reports typing only, so setText causes no write back. textChanged, used for
        // the multi-line fields below, reports changes by the program too.
        connect(bound.first, &QLineEdit::textEdited, this,
                [field](const QString& text) { *field = text.toStdString(); });
    }

    textFields_ = {
        {controls.get<QPlainTextEdit>("txtCommand"), &f.txtCommand},
        {controls.get<QPlainTextEdit>("txtState"), &f.txtState},
    };
    for (const auto& bound : textFields_) {
        QPlainTextEdit* edit = bound.first;
        std::string* field = bound.second;
        // Signals are blocked while the window renders, so this is the user.
        connect(edit, &QPlainTextEdit::textChanged, this,
                [edit, field] { *field = edit->toPlainText().toStdString(); });
    }

    labelTexts_ = {
        {controls.get<QLabel>("lblErrCounter"), &f.lblErrCounter},
        {controls.get<QLabel>("lblCounter"), &f.lblCounter},
        {controls.get<QLabel>("lblDanWei(0)"), &f.lblDanWei0},
    };
}

void FormView::bindLists(const Controls& controls) {
    Form& f = form_;
    lists_ = {
        {controls.get<QComboBox>("Combo1"), &f.Combo1},
        {controls.get<QComboBox>("Combo2"), &f.Combo2},
        {controls.get<QComboBox>("Combo3"), &f.Combo3},
        {controls.get<QComboBox>("Combo4"), &f.Combo4},
        {controls.get<QComboBox>("Combo5"), &f.Combo5},
    };
    listsShown_.resize(lists_.size());  // the lists are built without entries
    for (const auto& bound : lists_) {
        auto* list = bound.second;
        // Typed text is only text: no entry is chosen any more, nothing runs.
        connect(bound.first->lineEdit(), &QLineEdit::textEdited, this, [list](const QString& text) {
            list->text = text.toStdString();
            list->listIndex = -1;
        });
    }
}

void FormView::render() {
    const Form& f = form_;
    for (auto& [edit, field] : lineFields_) {
        const QString text = fromUtf8(*field);
        // Equal text is left alone: setting it again would send the cursor to the end while the
        // user types.
        if (edit->text() != text) {
            QSignalBlocker blocker(edit);
            edit->setText(text);
        }
    }
    for (std::size_t i = 0; i < f.txtValue.size(); ++i) {
        setTextColour(valueEdits_[i], QPalette::Text, colour(f.txtValueForeColor[i]));
    }
    for (auto& [edit, field] : textFields_) {
        const QString text = fromUtf8(*field);
        if (edit->toPlainText() != text) {
            QSignalBlocker blocker(edit);
            edit->setPlainText(text);
        }
    }
    for (auto& [label, field] : labelTexts_) {
        const QString text = fromUtf8(*field);
        if (label->text() != text) {
            label->setText(text);
        }
    }
    for (std::size_t k = 0; k < lists_.size(); ++k) {
        auto [combo, list] = lists_[k];
        // Blocked for the rest of this pass, so that refilling and reselecting reach no listener
        // of the list's signals.
        QSignalBlocker blocker(combo);
        // Only this function fills the lists, so what it gave each one last
        // is what it holds: no need to read every entry back from the widget.
        if (listsShown_[k] != list->entries) {
            combo->clear();
            for (const std::string& entry : list->entries) {
                combo->addItem(fromUtf8(entry));
            }
            listsShown_[k] = list->entries;
        }
        // Compared after the filling, which moves the index itself. The text comes last because
        // setting an index overwrites it: for index -1 and a typed 19200 the field is first
        // emptied, then given 19200 again.
        if (combo->currentIndex() != list->listIndex) {
            combo->setCurrentIndex(list->listIndex);
        }
        const QString text = fromUtf8(list->text);
        if (combo->currentText() != text) {
            combo->setEditText(text);
        }
    }
    if (QWidget* front = lights_[static_cast<std::size_t>(f.light)]) {
        front->raise();
    }
}

void syncTimer(QTimer& timer, const Form& form) {
    const int interval = form.Timer2Interval;
    // An interval of 0 would make a QTimer fire on each pass of the event loop, so it counts as
    // stopped, like a negative one.
    if (!form.Timer2Enabled || interval <= 0) {
        if (timer.isActive()) {
            timer.stop();
        }
        return;
    }
    // Restarting a running timer would shift its ticks.
    if (timer.isActive() && timer.interval() == interval) {
        return;
    }
    // Starts a stopped timer or restarts one whose interval has changed: going from 1000 to 500
    // ms, the next tick comes 500 ms from now.
    timer.start(interval);
}

/*
 * Turns the layout table into Qt widgets. buildControls walks the table once, picks a builder by
 * the kind of each entry, then applies what the kinds share: object name, geometry, background and
 * tool tip. Widgets are filed under their names, which is how a later entry finds the frame it
 * sits in; the status lights are also kept by StatusLight. Widgets are owned by their Qt parent,
 * so they go when the window does.
 */
#include "qt/main_window/widget_factory.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "form/layout.h"
#include "qt/main_window/frame.h"
#include "qt/main_window/label.h"
#include "qt/main_window/lights.h"
#include "qt/main_window/line.h"
#include "qt/main_window/text_colour.h"
#include "qt/tools/utf8_text.h"

namespace {

QRect pixelRect(const Control& c) {
    return QRect(pixels(c.left), pixels(c.top), pixels(c.width), pixels(c.height));
}

// A name other than the two tested counts as red, so another picture in the layout would need its
// own case here.
StatusLight lightOf(std::string_view picture) {
    if (picture == "imgConnected") {
        return StatusLight::Green;
    }
    if (picture == "ImgYellow") {
        return StatusLight::Yellow;
    }
    return StatusLight::Red;
}

QWidget* label(const Control& c, QWidget* parent) {
    auto* label = new QtLabel(fromUtf8(c.text), parent);
    label->setAlignment((c.has(Look::Centred) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    if (c.has(Look::RedText)) {
        setTextColour(label, QPalette::WindowText, colour(kTextRed));
    }
    if (c.has(Look::Arial105)) {
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(10.5);
        label->setFont(font);
    }
    return label;
}

QWidget* textBox(const Control& c, QWidget* parent) {
    auto* edit = new QLineEdit(fromUtf8(c.text), parent);
    if (c.has(Look::Centred)) {
        edit->setAlignment(Qt::AlignCenter);
    }
    edit->setTextMargins(0, 0, 0, 0);
    return edit;
}

QWidget* multiLineTextBox(const Control& c, QWidget* parent) {
    auto* edit = new QPlainTextEdit(fromUtf8(c.text), parent);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of being typed into the text.
    edit->setTabChangesFocus(true);
    edit->document()->setDocumentMargin(1);
    return edit;
}

QWidget* list(const Control& c, QWidget* parent, QStyle* style) {
    auto* combo = new QComboBox(parent);
    // setStyle does not take ownership: the style has to outlive the lists that share it.
    combo->setStyle(style);
    // Creates the line edit, so it has to precede the completer, lineEdit() and setEditText calls
    // below.
    combo->setEditable(true);
    // Enter would otherwise add the typed text as a new entry, and the entries must stay those of
    // Form.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->setMaxVisibleItems(10);
    // Leaving the edit field with the text of an entry would otherwise select
    // that entry; typing must run nothing.
    QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
    // The list has no entries yet, so its first text goes straight into the edit field.
    combo->setEditText(fromUtf8(c.text));
    return combo;
}

QWidget* button(const Control& c, QWidget* parent) {
    auto* button = new QPushButton(fromUtf8(c.text), parent);
    button->setAutoDefault(false);
    return button;
}

QWidget* line(const Control& c, QWidget* parent) {
    return new QtLine(QPoint(pixels(c.left), pixels(c.top)),
                      QPoint(pixels(c.toLeft), pixels(c.toTop)), parent);
}

QWidget* picture(StatusLight light, QWidget* parent) {
    auto* picture = new QLabel(parent);
    picture->setPixmap(lightPixmap(light));
    // The pixmap is 16 x 16; it stretches to whatever size the layout gives the control.
    picture->setScaledContents(true);
    return picture;
}

}  // namespace

// Builds the name of a control array's element: "cmdSet" and 3 give "cmdSet(3)". The result must
// match the layout's spelling exactly, since controls are looked up by it.
QString indexed(const char* name, std::size_t index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

Controls buildControls(QWidget& window, QStyle* listStyle) {
    Controls built;
    for (const Control& c : ::layout()) {
        // A frame has to stand in the layout before the controls inside it: value() gives null for
        // a name not built yet, which the assertion catches in debug builds.
        QWidget* parent = c.frame.empty() ? &window : built.byName_.value(fromUtf8(c.frame));
        Q_ASSERT(parent);
        QWidget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::GroupBox:
                widget = new QtFrame(fromUtf8(c.text), parent);
                break;
            case ControlKind::Label:
                widget = label(c, parent);
                break;
            case ControlKind::TextBox:
                widget = textBox(c, parent);
                break;
            case ControlKind::MultiLineTextBox:
                widget = multiLineTextBox(c, parent);
                break;
            case ControlKind::List:
                widget = list(c, parent, listStyle);
                break;
            case ControlKind::Button:
                widget = button(c, parent);
                break;
            case ControlKind::Line:
                widget = line(c, parent);
                break;
            case ControlKind::PictureBox:
                widget = new QWidget(parent);
                break;
            case ControlKind::Picture: {
                const StatusLight light = lightOf(c.name);
                widget = picture(light, parent);
                built.lights_[static_cast<std::size_t>(light)] = widget;
                break;
            }
        }
        widget->setObjectName(fromUtf8(c.name));
        // A line has already set its geometry from its two end points, which may run in either
        // direction; the rectangle would overwrite that.
        if (c.kind != ControlKind::Line) {
            widget->setGeometry(pixelRect(c));
        }
        widget->setAutoFillBackground(c.has(Look::GreyBack));
        if (c.has(Look::LightTip)) {
            widget->setToolTip(fromUtf8(kLightTip));
        }
        // The object name is the key, so it has to be set before this. Names must be unique, or a
        // later widget takes the earlier one's place.
        built.byName_.insert(widget->objectName(), widget);
    }
    return built;
}

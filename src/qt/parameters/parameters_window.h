#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

#include "client/parameters.h"
#include "qtserial/qt_line_clock.h"
#include "record/line_record.h"
#include "serial/lendable_port.h"

class QLabel;
class QLineEdit;
class QTableWidget;
class QtMainWindow;
class ToolDialogs;
struct ParameterWrite;

// 模块参数: keeps the main window's eight parameter fields in a file and puts
// them back, writes them to the module with a read-back, and finds the module
// on the port. It acts on the main window only as a user could: it reads its
// fields, types into them, clicks its buttons and chooses from its lists; it
// never changes what the main window's own controls do. For a write or a
// search it borrows the main window's line (LineLoan).
class QtParametersWindow : public QWidget {
    Q_OBJECT
public:
    QtParametersWindow(QtMainWindow& main, LendablePort& port, LineRecord& record,
                       ToolDialogs& dialogs, QWidget* parent = nullptr);

private:
    void saveParameters();
    void loadParameters();
    void writeAndVerify();
    void findModule();

    // The eight parameter fields as whole register values, or nothing (the
    // user told which field) when one holds no such value.
    std::optional<ParameterValues> fieldValues(const QString& doing);
    std::optional<std::uint8_t> station(const QString& doing);
    void typeInto(const QString& field, const QString& text);
    void chooseRateAndStation(int baud, std::uint8_t station);
    void showWrite(const ParameterWrite& report);
    void say(const QString& text);

    QtMainWindow& main_;
    LendablePort& port_;
    LineRecord& record_;
    ToolDialogs& dialogs_;
    QtLineClock clock_;

    QLineEdit* note_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
};

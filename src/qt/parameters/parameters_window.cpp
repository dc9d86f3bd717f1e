/*
 * Moves a module's parameters between the main window, a JSON file and the module itself, and
 * searches the serial line for modules. The main window's Form is the source of the values and the
 * station, and no second copy is kept here. Reading goes straight to Form; changes go the other
 * way, through the main window's widgets as if the user had typed or chosen, so its own handlers
 * keep Form in step. Work on the line goes through a LineLoan that lasts as long as the local
 * variable holding it. Input is checked before a file dialog or a loan is opened, and outcomes end
 * up in the status line, the table or a message box.
 */
#include "qt/parameters/parameters_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "client/module_client.h"
#include "client/module_search.h"
#include "client/parameter_file.h"
#include "qt/main_window/main_window.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/form_values.h"
#include "qt/tools/line_loan.h"
#include "qt/tools/tool_dialogs.h"
#include "session/plan_inputs.h"

namespace {

const QString kParametersTitle = QStringLiteral("模块参数");
const QString kParameterFileFilter = QStringLiteral("参数文件 (*.json)");

// Parameters count from 0 here, but their edit fields start at kFirstParameterField within the
// txtValue array, so parameter 0 is "txtValue(kFirstParameterField)". The text must match the
// object name exactly, since typeInto finds the widget by it.
QString parameterField(std::size_t parameter) {
    return QStringLiteral("txtValue(%1)").arg(parameter + kFirstParameterField);
}

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The order is that of the header labels set in the constructor; a new column needs a place in
// both. kParameterColumns stays last, because its value is the number of columns.
enum ParameterColumn {
    ParameterNameColumn,
    ParameterAsFoundColumn,
    ParameterWrittenColumn,
    ParameterReadBackColumn,
    ParameterResultColumn,
    kParameterColumns
};

}  // namespace

QtParametersWindow::QtParametersWindow(QtMainWindow& main, LendablePort& port, LineRecord& record,
                                       ToolDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), main_(main), port_(port), record_(record), dialogs_(dialogs) {
    setObjectName(QStringLiteral("frmParameters"));
    setWindowTitle(kParametersTitle);

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    // Each caption is tied to a member function without arguments; the clicked signal's checked
    // flag is simply dropped by the connection.
    const auto button = [&](const char* name, const QString& caption,
                            void (QtParametersWindow::*act)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, act);
        buttons->addWidget(b);
    };
    button("save", QStringLiteral("保存参数…"), &QtParametersWindow::saveParameters);
    button("load", QStringLiteral("载入参数…"), &QtParametersWindow::loadParameters);
    button("writeAll", QStringLiteral("全部写入并校验"), &QtParametersWindow::writeAndVerify);
    button("find", QStringLiteral("查找模块"), &QtParametersWindow::findModule);
    layout->addLayout(buttons);

    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(new QLabel(QStringLiteral("备注（保存时写入文件）"), this));
    note_ = new QLineEdit(this);
    note_->setObjectName(QStringLiteral("note"));
    noteRow->addWidget(note_, 1);
    layout->addLayout(noteRow);

    table_ = new QTableWidget(int(kParameterCount), kParameterColumns, this);
    table_->setObjectName(QStringLiteral("writeTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("参数"), QStringLiteral("原值"),
                                       QStringLiteral("写入值"), QStringLiteral("读回值"),
                                       QStringLiteral("结果")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Names are filled in once, as they never change. showWrite replaces the other cells after
    // each write, so row i must stay parameter i.
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        table_->setItem(int(i), ParameterNameColumn,
                        new QTableWidgetItem(qs(kParameters[i].caption)));
    }
    table_->resizeColumnsToContents();
    layout->addWidget(table_, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);
    resize(560, 380);
}

void QtParametersWindow::say(const QString& text) {
    status_->setText(text);
}

// All or nothing: the first field that is not a whole number from 0 to 65535 is reported by its
// caption and ends the check, so a caller never gets a half-filled set. `doing` names the action
// that failed at the start of the message.
std::optional<ParameterValues> QtParametersWindow::fieldValues(const QString& doing) {
    const Form& form = main_.window().form;
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const std::optional<std::uint16_t> value = parameterShown(form, i);
        if (!value) {
            const std::string& text = form.txtValue[i + kFirstParameterField];
            dialogs_.tell(this, kParametersTitle,
                          QStringLiteral("%1：“%2”的值“%3”不是 0 到 65535 的整数。")
                              .arg(doing, qs(kParameters[i].caption), qs(text)));
            return std::nullopt;
        }
        values[i] = *value;
    }
    return values;
}

std::optional<std::uint8_t> QtParametersWindow::station(const QString& doing) {
    const std::string& text = main_.window().form.txtStationID;
    const std::optional<std::uint8_t> value = stationFromText(text);
    if (!value) {
        dialogs_.tell(this, kParametersTitle,
                      QStringLiteral("%1：站号“%2”不是 1 到 250 的整数。").arg(doing, qs(text)));
        return std::nullopt;
    }
    return value;
}

void QtParametersWindow::saveParameters() {
    const QString doing = QStringLiteral("保存参数");
    const std::array<bool, 10>& read = record_.fieldsRead();
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        // The flags are indexed like txtValue, not like the parameters, hence the offset. One
        // unread field is enough to refuse the save.
        if (!read[i + kFirstParameterField]) {
            // A file is a module's calibration: the fields must show what a
            // module sent, not what the window started with.
            dialogs_.tell(this, kParametersTitle,
                          QStringLiteral("参数栏还没有读到模块的参数（“%1”未读取）。"
                                         "请先读取模块的参数，再保存。")
                              .arg(qs(kParameters[i].caption)));
            return;
        }
    }
    const std::optional<ParameterValues> values = fieldValues(doing);
    // The station is checked only when the values were good, so the user sees one message at a
    // time. An empty `at` therefore stands for either failure, and past the test below both
    // `values` and `at` may be dereferenced.
    const std::optional<std::uint8_t> at = values ? station(doing) : std::nullopt;
    if (!at) {
        return;
    }
    const QString path =
        dialogs_.saveFileName(this, QStringLiteral("保存参数"), kParameterFileFilter);
    if (path.isEmpty()) {
        return;
    }
    ParameterSet set;
    set.values = *values;
    set.unit = main_.window().form.lblDanWei0;
    set.station = *at;
    // Cut down to whole seconds: a save at 12:00:05.9 is recorded as 12:00:05.
    set.saved = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    set.note = note_->text().toStdString();
    if (const Result<void> saved = saveParameterSet(path.toStdString(), set); !saved) {
        dialogs_.tell(this, kParametersTitle,
                      QStringLiteral("参数没有保存：%1").arg(chineseText(saved.failure())));
        return;
    }
    say(QStringLiteral("参数已保存到 %1").arg(path));
}

void QtParametersWindow::loadParameters() {
    const QString path =
        dialogs_.openFileName(this, QStringLiteral("载入参数"), kParameterFileFilter);
    if (path.isEmpty()) {
        return;
    }
    // The file is read completely before any field is touched, so a file that fails to load leaves
    // the fields as they were.
    const Result<ParameterSet> loaded = loadParameterSet(path.toStdString());
    if (!loaded) {
        dialogs_.tell(this, kParametersTitle,
                      QStringLiteral("参数没有载入：%1").arg(chineseText(loaded.failure())));
        return;
    }
    // Only the fields change, as with a gas preset: the user sends them
    // with "设置" or with 全部写入并校验.
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        typeInto(parameterField(i), QString::number(loaded->values[i]));
    }
    note_->setText(qs(loaded->note));
    say(QStringLiteral("已载入 %1（保存于 %2）。参数栏已填好，尚未写入模块。")
            .arg(path, qs(isoUtcText(loaded->saved))));
}

void QtParametersWindow::typeInto(const QString& field, const QString& text) {
    auto* edit = main_.findChild<QLineEdit*>(field);
    if (!edit) {
        return;
    }
    // What typing over the field's text does: the window hears it as an edit.
    edit->selectAll();
    // setText would not do here: QLineEdit sends textEdited for insert but not for setText. With
    // everything selected, the insertion replaces the old text instead of adding to it.
    edit->insert(text);
}

void QtParametersWindow::writeAndVerify() {
    const QString doing = QStringLiteral("全部写入并校验");
    const std::optional<ParameterValues> values = fieldValues(doing);
    const std::optional<std::uint8_t> at = values ? station(doing) : std::nullopt;
    if (!at) {
        return;
    }
    ParameterChanges changes;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        // Every parameter is asked for, even one the module may already hold; the report's
        // `written` flags tell afterwards which ones were really sent.
        changes[i] = (*values)[i];
    }
    // Values and station were taken from Form before this point, so bad input never starts a loan.
    // The loan lasts to the end of the function, which includes filling the table.
    LineLoan loan(main_, port_, record_, clock_,
                  QStringLiteral("正在写入站 %1 的参数并读回校验…").arg(*at), this);
    showWrite(loan.client().writeParameters(*at, changes));
}

void QtParametersWindow::showWrite(const ParameterWrite& report) {
    // The as-found and wanted numbers are shown only if the write succeeded, something was read
    // back, a rollback took place or at least one parameter was written. Otherwise the cells get a
    // dash, so that a number without meaning is not taken for a reading.
    const bool found =
        report.result || report.held || report.rolledBack ||
        std::find(report.written.begin(), report.written.end(), true) != report.written.end();
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const auto row = int(i);
        const auto cell = [&](int column, const QString& text) {
            table_->setItem(row, column, new QTableWidgetItem(text));
        };
        const QString none = QStringLiteral("—");
        cell(ParameterAsFoundColumn, found ? QString::number(report.asFound[i]) : none);
        cell(ParameterWrittenColumn, found ? QString::number(report.wanted[i]) : none);
        cell(ParameterReadBackColumn, report.held ? QString::number((*report.held)[i]) : none);
        QString outcome;
        // `held` is tested first because the later branches dereference it. Without a rollback the
        // overall result decides. After one, what the module holds is compared with what was
        // found: found 100, wrote 120 and holding 100 again counts as restored, while still
        // holding 120 counts as differing from the original.
        if (!report.held) {
            outcome = QStringLiteral("无法读回");
        } else if (!report.rolledBack) {
            if (!report.result) {
                outcome = QStringLiteral("未写入");
            } else if (report.written[i]) {
                outcome = QStringLiteral("已写入，读回一致");
            } else {
                outcome = QStringLiteral("与模块相同，无需写入");
            }
        } else if ((*report.held)[i] == report.asFound[i]) {
            outcome = report.written[i] ? QStringLiteral("已恢复原值") : QStringLiteral("未改动");
        } else {
            outcome = QStringLiteral("与原值不符");
        }
        cell(ParameterResultColumn, outcome);
    }
    table_->resizeColumnsToContents();
    say(report.result ? QStringLiteral("全部写入并校验成功。")
                      : QStringLiteral("写入未完成：%1").arg(chineseText(report.result.failure())));
}

void QtParametersWindow::findModule() {
    if (!port_.portOpen()) {
        dialogs_.tell(this, kParametersTitle, QStringLiteral("串口没有打开，请先打开串口。"));
        return;
    }
    // Declared outside the block so that the result outlives the loan. The loan has to end before
    // the question below, since accepting it can make the main window run its own baud rate
    // handler.
    std::optional<Result<std::vector<FoundModule>>> search;
    {
        LineLoan loan(main_, port_, record_, clock_, QStringLiteral("正在查找模块…"), this);
        QProgressDialog& progress = loan.progress();
        // The leading :: picks the free function; without it the name would mean this member. The
        // callback refers to the loan's progress dialog, so it must not be kept beyond this block.
        search = ::findModule(loan.client(), SearchPlan{}, [&progress](const SearchProgress& p) {
            // The maximum is set before the value, because a QProgressDialog by default resets
            // itself when the value reaches its maximum; the value must be measured against the
            // new total.
            progress.setMaximum(p.total);
            progress.setValue(p.done);
            progress.setLabelText(
                QStringLiteral("正在查找模块：%1 波特，站号 %2").arg(p.baud).arg(p.station));
        });
    }
    // The star opens the optional, which the block above has filled; the test is on the Result
    // inside. A search that ran through without finding anything is a success with an empty list,
    // handled next.
    if (!*search) {
        say(QStringLiteral("查找已取消。"));
        return;
    }
    const std::vector<FoundModule>& found = search->value();
    if (found.empty()) {
        say(QStringLiteral("没有找到模块：四种波特率下都没有应答。"));
        return;
    }
    QStringList where;
    for (const FoundModule& m : found) {
        where << QStringLiteral("%1 波特、站号 %2").arg(m.baud).arg(m.station);
    }
    say(QStringLiteral("找到模块：%1").arg(where.join(QStringLiteral("；"))));
    // All modules found are listed in the status line, but only the first is offered for use.
    const FoundModule& first = found.front();
    if (dialogs_.ask(
            this, kParametersTitle,
            QStringLiteral("在 %1 波特、站号 %2 找到模块。要在主窗口中选用这个波特率和站号吗？")
                .arg(first.baud)
                .arg(first.station))) {
        chooseRateAndStation(first.baud, first.station);
    }
}

void QtParametersWindow::chooseRateAndStation(int baud, std::uint8_t station) {
    auto* rates = main_.findChild<QComboBox*>(QStringLiteral("Combo2"));
    // findText compares the whole entry, so 9600 needs an entry reading exactly "9600". A missing
    // list and a missing entry both give -1 and lead to the same message.
    const int entry = rates ? rates->findText(QString::number(baud)) : -1;
    if (entry < 0) {
        dialogs_.tell(this, kParametersTitle,
                      QStringLiteral("主窗口的波特率列表中没有 %1，请自行选择。").arg(baud));
    } else if (main_.window().form.CommRate != baud) {
        // The user's choice of an entry: the main window runs its own handler.
        rates->setCurrentIndex(entry);
        // setCurrentIndex alone does not send activated, which Qt keeps for choices by the user,
        // and the main window listens to that signal only. When Form already has this rate,
        // neither line runs and the handler is not started again.
        emit rates->activated(entry);
    }
    // Done in every case: even if the list lacks the rate, the station is filled in and the user
    // has only the rate left to choose.
    typeInto(QStringLiteral("txtStationID"), QString::number(station));
}

/*
 * Shows the history as a filtered, paged table and turns its rows into reports and CSV. Showing
 * the window builds the widgets once and calls the opener until it yields a store; the model is
 * made then and stays with the window. The filter fields lead to applyFilter(), which gathers a
 * RunFilter for the model; the model drops its rows and reads the first page, and the view asks
 * for the rest as it scrolls. Failures to list go into the label above the table, failures to save
 * or export into a dialog.
 */
#include "qt/history/history_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <string>

#include "history/batch_report.h"
#include "history/report.h"
#include "measure/csv_file.h"
#include "qt/history/report_files.h"
#include "qt/tools/failure_text.h"

namespace {

// Enough rows to fill a tall window; the next page comes as one scrolls.
constexpr int kPage = 100;

const QString kHistoryTitle = QStringLiteral("历史记录");

// In the order of HistoryRunsModel::Column, whose values index it; exportCsv() writes it as the
// header line as well. A caption left out would still compile and leave a null pointer at the end.
constexpr std::array<const char*, HistoryRunsModel::ColumnCount> kCaptions = {
    "编号", "开始时间", "序列号", "型号", "操作员", "气体", "结论", "发送"};

// The start of a local day as the history's UTC text: the date fields name
// days as the operator lives them.
std::string utcAtStartOf(const QDate& localDay) {
    // At UTC+8 the day 2026-12-14 starts at 2026-12-13T16:00:00Z.
    return QDateTime(localDay, QTime(0, 0))
        .toUTC()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
        .toStdString();
}

// The way back for display: at UTC+8 2026-12-14T02:30:00Z reads 2026-12-14 10:30:00. Text that
// does not parse is shown as it stands, not as a blank.
QString localTime(const std::string& utc) {
    const QDateTime moment = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODate);
    return moment.isValid() ? moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            : QString::fromStdString(utc);
}

}  // namespace

// The store is held by reference, so it has to stay open for as long as pages can still be asked
// for.
HistoryRunsModel::HistoryRunsModel(HistoryStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

// The first page is read here, not left to the view. It comes after endResetModel() because
// fetchMore() announces its own row insertion, which must not fall inside a reset, and after
// complete_ is cleared, or fetchMore() would return without reading.
void HistoryRunsModel::setFilter(const RunFilter& filter) {
    beginResetModel();
    filter_ = filter;
    runs_.clear();
    complete_ = false;
    endResetModel();
    fetchMore({});
}

int HistoryRunsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(runs_.size());
}

int HistoryRunsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryRunsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) {
        return {};
    }
    // run() does not check its row, so the index has to be one of this model's current rows.
    const RunSummary& summary = run(index.row());
    switch (index.column()) {
        case Number:
            return QVariant::fromValue(summary.number);
        case Started:
            return localTime(summary.startedUtc);
        case Serial:
            return QString::fromStdString(summary.serial);
        case Model:
            return QString::fromStdString(summary.model);
        case Operator:
            return QString::fromStdString(summary.operatorName);
        case Gas:
            return QString::fromStdString(summary.gas);
        case Verdict:
            return QString::fromStdString(verdictCaption(summary.verdict));
        case Unsent:
            // Kept here until the shared history has it (gasbench-cli history --push).
            return summary.sent ? QString() : QStringLiteral("未发送");
        default:
            return {};
    }
}

// The range check guards the look-up in kCaptions; row headers and other roles are left to the
// base class.
QVariant HistoryRunsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString::fromUtf8(kCaptions[static_cast<std::size_t>(section)]);
}

// The table is flat, so a valid parent has nothing to fetch. For the top level the answer can be
// yes although nothing is left: that shows only when the next page comes back empty.
bool HistoryRunsModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !complete_;
}

void HistoryRunsModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) {
        return;
    }
    RunFilter page = filter_;
    // The rows already held are the offset: with 200 listed, the next page asks for 100 runs from
    // offset 200.
    page.offset = static_cast<int>(runs_.size());
    page.limit = kPage;
    auto more = store_.listRuns(page);
    if (!more) {
        // Asked again only when the filter changes: a view asks on every
        // scroll, and one message is enough.
        complete_ = true;
        emit failed(chineseText(more.failure()));
        return;
    }
    // A short page is the last one. 250 runs come as 100, 100 and 50; exactly 200 need a third,
    // empty page before the end is known.
    complete_ = static_cast<int>(more->size()) < kPage;
    // beginInsertRows() names its last row inclusively, so an empty page would give a range that
    // ends before it starts.
    if (more->empty()) {
        return;
    }
    const int first = static_cast<int>(runs_.size());
    // With 100 rows held and 50 read, the range is 100 to 149.
    beginInsertRows({}, first, first + static_cast<int>(more->size()) - 1);
    runs_.insert(runs_.end(), more->begin(), more->end());
    endInsertRows();
}

QtHistoryWindow::QtHistoryWindow(Opener open, ToolDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), open_(std::move(open)), dialogs_(dialogs) {
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(kHistoryTitle);
    resize(820, 520);
}

QtHistoryWindow::~QtHistoryWindow() = default;

// Shown again with the history open, only the batches are read anew; the rows stay as they were
// unless the batch chosen is gone. The isVisible() test keeps a second show of a visible window
// from reading them again. The base class is called last, so that the window appears with its list
// or its message already in place.
void QtHistoryWindow::setVisible(bool visible) {
    if (visible && store_ && !isVisible()) {
        listBatches();
    } else if (visible && !store_) {
        build();
        auto opened = open_();
        if (opened) {
            store_ = std::move(opened.value());
            model_ = new HistoryRunsModel(*store_, this);
            // Connected before applyFilter() below reads the first page, so that a failure there
            // is shown too.
            connect(model_, &HistoryRunsModel::failed, message_, [this](const QString& text) {
                message_->setText(text);
                message_->show();
            });
            table_->setModel(model_);
            list_->show();
            message_->hide();
            // Before listBatches(), because applyFilter() hides the message and would wipe out a
            // failure to list the batches.
            applyFilter();
            listBatches();
        } else {
            // Tried again the next time the window is shown.
            list_->hide();
            message_->setText(chineseText(opened.failure()));
            message_->show();
        }
    }
    QWidget::setVisible(visible);
}

// Runs once: when the history could not be opened, the next show finds the same widgets and only
// tries the opener again.
void QtHistoryWindow::build() {
    if (built_) {
        return;
    }
    built_ = true;
    auto* layout = new QVBoxLayout(this);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);

    list_ = new QWidget(this);
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_, 1);

    auto* filters = new QGridLayout;
    listLayout->addLayout(filters);
    // The caption goes into `column` and the edit into the one right of it, so the fields of a row
    // start at columns 0, 2 and 4.
    const auto field = [&](const char* name, const char* caption, int row, int column) {
        auto* edit = new QLineEdit(list_);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setClearButtonEnabled(true);
        filters->addWidget(new QLabel(QString::fromUtf8(caption), list_), row, column);
        filters->addWidget(edit, row, column + 1);
        connect(edit, &QLineEdit::textChanged, this, &QtHistoryWindow::applyFilter);
        return edit;
    };
    serial_ = field("serialFilter", "序列号", 0, 0);
    operator_ = field("operatorFilter", "操作员", 0, 2);
    gas_ = field("gasFilter", "气体", 0, 4);

    verdict_ = new QComboBox(list_);
    verdict_->setObjectName(QStringLiteral("verdictFilter"));
    // 全部 has to stay at index 0: applyFilter() takes a verdict only from a higher index, and this
    // entry carries no data to read.
    verdict_->addItem(QStringLiteral("全部"));
    for (const auto verdict : {Verdict::Passed, Verdict::Failed, Verdict::Cancelled,
                               Verdict::Interrupted, Verdict::Running}) {
        verdict_->addItem(QString::fromStdString(verdictCaption(verdict)),
                          static_cast<int>(verdict));
    }
    filters->addWidget(new QLabel(QStringLiteral("结论"), list_), 1, 0);
    filters->addWidget(verdict_, 1, 1);
    connect(verdict_, &QComboBox::currentIndexChanged, this, &QtHistoryWindow::applyFilter);

    // A day field at its earliest day reads 不限: no bound on that side.
    const auto day = [&](const char* name, const char* caption, int column) {
        auto* edit = new QDateEdit(list_);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        edit->setMinimumDate(QDate(2000, 1, 1));
        edit->setSpecialValueText(QStringLiteral("不限"));
        edit->setDate(edit->minimumDate());
        filters->addWidget(new QLabel(QString::fromUtf8(caption), list_), 1, column);
        filters->addWidget(edit, 1, column + 1);
        connect(edit, &QDateEdit::dateChanged, this, &QtHistoryWindow::applyFilter);
        return edit;
    };
    since_ = day("sinceFilter", "从", 2);
    until_ = day("untilFilter", "到", 4);

    // The batches are listed when the history is opened and each time the
    // window is shown again.
    batch_ = new QComboBox(list_);
    batch_->setObjectName(QStringLiteral("batchFilter"));
    batch_->addItem(QStringLiteral("全部"));
    filters->addWidget(new QLabel(QStringLiteral("批次"), list_), 2, 0);
    filters->addWidget(batch_, 2, 1, 1, 5);
    connect(batch_, &QComboBox::currentIndexChanged, this, &QtHistoryWindow::applyFilter);

    table_ = new QTableView(list_);
    table_->setObjectName(QStringLiteral("runs"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be picked for exportCsv(); saveReport() takes the topmost of them.
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    listLayout->addWidget(table_, 1);
    // A run's own report, a run of a batch as well.
    connect(table_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { saveRunReport(model_->run(index.row()).number); });

    auto* buttons = new QHBoxLayout;
    listLayout->addLayout(buttons);
    buttons->addStretch();
    auto* report = new QPushButton(QStringLiteral("保存报告…"), list_);
    report->setObjectName(QStringLiteral("saveReport"));
    connect(report, &QPushButton::clicked, this, &QtHistoryWindow::saveReport);
    buttons->addWidget(report);
    auto* csv = new QPushButton(QStringLiteral("导出CSV…"), list_);
    csv->setObjectName(QStringLiteral("exportCsv"));
    connect(csv, &QPushButton::clicked, this, &QtHistoryWindow::exportCsv);
    buttons->addWidget(csv);
}

// Runs at each change of a field, so each letter typed starts the list over from its first page
// and, through the model's reset, drops the selection. Text fields left empty go in as empty
// strings, while the verdict and the two dates are set only when one is chosen. Before the history
// is open there is no model to filter.
void QtHistoryWindow::applyFilter() {
    if (!model_) {
        return;
    }
    RunFilter filter;
    filter.serial = serial_->text().trimmed().toStdString();
    filter.operatorName = operator_->text().trimmed().toStdString();
    filter.gas = gas_->text().trimmed().toStdString();
    if (verdict_->currentIndex() > 0) {
        filter.verdict = static_cast<Verdict>(verdict_->currentData().toInt());
    }
    if (since_->date() != since_->minimumDate()) {
        filter.sinceUtc = utcAtStartOf(since_->date());
    }
    if (until_->date() != until_->minimumDate()) {
        // At UTC+8 the day 2026-12-14 gives 2026-12-14T16:00:00Z, the first moment of the 15th
        // there.
        filter.untilUtc = utcAtStartOf(until_->date().addDays(1));  // the whole day named
    }
    filter.batch = chosenBatch();
    // Before setFilter(), which reads a page at once and may put up a new failure through
    // failed().
    message_->hide();
    model_->setFilter(filter);
}

// Sorted, because the selection model promises no order: callers get the rows from top to bottom
// as the table shows them. The test for a model comes first since before the history is open the
// table has no selection model, and before build() there is no table.
std::vector<int> QtHistoryWindow::selectedRows() const {
    std::vector<int> rows;
    if (!model_) {
        return rows;
    }
    for (const auto& index : table_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Needs both the store and the built widgets. When the batches cannot be read, the old entries and
// the choice stay.
void QtHistoryWindow::listBatches() {
    const auto batches = store_->listBatches();
    if (!batches) {
        message_->setText(chineseText(batches.failure()));
        message_->show();
        return;
    }
    // Taken before clear() loses it, and as the id, not the index, since batches added meanwhile
    // shift the entries.
    const std::string chosen = chosenBatch();
    // The list is filled again without filtering at each entry.
    const QSignalBlocker quiet(batch_);
    batch_->clear();
    batch_->addItem(QStringLiteral("全部"));
    for (const BatchSummary& batch : *batches) {
        batch_->addItem(QStringLiteral("%1  %2 个模块  %3")
                            .arg(localTime(batch.startedUtc))
                            .arg(batch.modules)
                            .arg(QString::fromStdString(batch.batch)),
                        QString::fromStdString(batch.batch));
    }
    // findData() gives -1 for a batch no longer listed; max() turns that into 0, which is 全部.
    batch_->setCurrentIndex(std::max(0, batch_->findData(QString::fromStdString(chosen))));
    // The blocker is still in force and holds back currentIndexChanged, so a changed choice has to
    // be passed on to the table here.
    if (chosenBatch() != chosen) {
        applyFilter();  // the batch chosen is gone: every run again
    }
}

// Reads the combo box, so it may be called only after build(). The id is the entry's data, not its
// text, which also holds the start and the number of modules.
std::string QtHistoryWindow::chosenBatch() const {
    return batch_->currentIndex() > 0 ? batch_->currentData().toString().toStdString()
                                      : std::string();
}

// A chosen batch goes before the selection: its runs are loaded by the batch id alone, so neither
// the selected rows nor the other filters narrow the report. model_ is tested first because
// chosenBatch() needs the widgets.
void QtHistoryWindow::saveReport() {
    if (model_ && !chosenBatch().empty()) {
        const auto runs = loadBatch(*store_, chosenBatch());
        if (!runs) {
            dialogs_.tell(this, kHistoryTitle, chineseText(runs.failure()));
            return;
        }
        saveBatchReportAs(this, dialogs_, kHistoryTitle, chosenBatch(), *runs);
        return;
    }
    const auto rows = selectedRows();
    if (rows.empty()) {
        dialogs_.tell(this, kHistoryTitle, QStringLiteral("请先选择一次运行"));
        return;
    }
    saveRunReport(model_->run(rows.front()).number);
}

// The table holds summaries only, so the run itself is loaded by its number when its report is
// wanted.
void QtHistoryWindow::saveRunReport(std::int64_t number) {
    const auto run = store_->loadRun(number);
    if (!run) {
        dialogs_.tell(this, kHistoryTitle, chineseText(run.failure()));
        return;
    }
    saveReportAs(this, dialogs_, kHistoryTitle, *run);
}

void QtHistoryWindow::exportCsv() {
    const auto rows = selectedRows();
    if (rows.empty()) {
        dialogs_.tell(this, kHistoryTitle, QStringLiteral("请先选择要导出的运行"));
        return;
    }
    const QString path =
        dialogs_.saveFileName(this, QStringLiteral("导出CSV"), QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    // The byte order mark tells a spreadsheet on a Chinese desktop that the
    // file is UTF-8, as in the record file.
    std::string text = "\xEF\xBB\xBF";
    text += csvLine({kCaptions.begin(), kCaptions.end()});
    for (const int row : rows) {
        std::vector<std::string> cells;
        cells.reserve(HistoryRunsModel::ColumnCount);
        for (int column = 0; column < HistoryRunsModel::ColumnCount; ++column) {
            // Taken through data(), so the file says what the table shows: starts in local time,
            // captions for verdicts, 未发送 for runs not yet sent.
            cells.push_back(model_->data(model_->index(row, column)).toString().toStdString());
        }
        text += csvLine(cells);
    }
    // The text is complete before the file is opened, and Truncate then replaces what a file of
    // that name held.
    QFile file(path);
    // Fewer bytes written than asked counts as a failure. flush() hands on what QFile still
    // buffers, so that an error there is told here and not lost when the file closes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.flush()) {
        dialogs_.tell(this, kHistoryTitle,
                      QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
    }
}

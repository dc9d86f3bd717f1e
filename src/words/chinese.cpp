/*
 * Holds the Chinese words of the failures in a table built at compile time, and gives it out whole
 * or applied to one failure. A row's index is the number of its code, so wordsOf takes a caption
 * without searching. Sentences are built from the outside in: a caption with {cause} makes room
 * for the words of the failures beneath it, whose captions may do the same.
 */
#include "words/failure_words.h"

namespace {

using enum FailureCode;

// A brace is a placeholder only in {cause} or around a single digit, so the JSON examples in
// LineMustBeObject and ModuleMustBeObject come out as written. The digits are positions in the
// failure's values and need not stand in order: StationOfModuleAlready shows value 1, the port,
// before value 0, the station. A new row goes where its code stands in FailureCode, and must use
// the values in the same sense as the English row.
constexpr Captions kChinese = {
    {{
        {KeptWords, "{0}"},

        {DiskFull, "磁盘已满"},
        {FileTooLarge, "文件太大"},
        {NoWritePermission, "没有写入权限"},
        {FolderMissing, "文件夹不存在"},
        {IsAFolder, "这是一个文件夹"},
        {SystemReason, "{0}"},

        {InFile, "{0}：{cause}"},
        {AtLine, "第 {0} 行：{cause}"},
        {AtKey, "“{0}”：{cause}"},
        {NotJson, "不是 JSON：{0}"},
        {NotParameterFile, "不是参数文件：文件应为一个 JSON 对象"},
        {NotBenchFile, "不是台架文件：文件应为一个 JSON 对象"},
        {KeyMissing, "缺失"},
        {MustBeText, "应为文本"},
        {MustBeWholeNumber, "应为 {0} 到 {1} 的整数"},
        {NotAParameter, "不是参数"},
        {NotParameterFileKey, "不是参数文件的键"},
        {ParametersMustBeObject, "应为按名称列出八个参数的对象"},
        {FileVersionNotRead, "本程序只能读取版本 {0}，不能读取 {1}"},
        {MustBeUtcTime, "应为 UTC 时间，例如 2026-12-14T09:30:00Z"},
        {CannotWriteFile, "无法写入 {0}"},
        {CannotReadFile, "无法读取 {0}"},
        {NotSaved, "没有保存：{cause}"},
        {MustNamePort, "应指定串口"},
        {PortOfLineAlready, "{0} 已是 lines[{1}] 的串口"},
        {MustBeRate, "应为 {0} 或 {1}"},
        {NotThisValue, "{cause}，而不是 {0}"},
        {NotPortOfAnyLine, "{0} 不是任何一条线路的串口"},
        {StationOfModuleAlready, "{1} 上的站号 {0} 已是 modules[{2}]"},
        {MustBeObject, "应为对象"},
        {LineMustBeObject, "应为对象：{\"port\": …, \"baud\": …}"},
        {ModuleMustBeObject, "应为对象：{\"port\": …, \"station\": …}"},
        {MustBeList, "应为列表 [ … ]"},
        {UnknownKeyNotJson, "有本程序不认识的键，其值不是 JSON"},

        {NotWindowPort, "{0} 不是窗口的串口（COM1 到 COM25）"},
        {NoDeviceNamed, "没有为 {0} 指定设备"},
        {NoSuchDevice, "{0}：没有这个设备"},
        {NotCharacterDevice, "{0} 不是字符设备"},
        {CannotMakePortFolder, "无法建立串口文件夹 {0}：{1}"},
        {NotALinkLeft, "{0} 已存在且不是链接，保持原样"},
        {CannotLink, "无法建立链接 {0}：{1}"},
        {HasNoLink, "{0} 没有链接"},
        {IsNotALink, "{0} 不是链接，保持原样"},
        {CannotRemoveLink, "无法删除链接 {0}：{1}"},

        {LinkedDeviceMissing, "{0} 链接的设备不存在"},
        {DeviceNotOpened, "{0}：{1}"},
        {DeviceRefusesSettings, "{0}：设备不支持 8 个数据位、无校验、1 个停止位"},
        {TooManyPathDevices, "无法打开 {0}：按路径指定的设备太多"},
        {LineWentAway, "串口已关闭：设备故障或已断开"},

        {CannotOpenRecord, "无法打开记录文件 {0}：{cause}"},
        {RecordNotOpen, "记录文件没有打开"},
        {CannotWriteRecord, "无法写入记录文件 {0}：{cause}"},

        {StepsDamaged, "历史数据库 {0} 中运行 {1} 的步骤已损坏"},
        {CannotMakeHistoryFolder, "无法建立历史数据库的文件夹 {0}"},
        {CannotOpenHistory, "无法打开历史数据库 {0}：{1}"},
        {HistoryWithoutWal, "历史数据库 {0} 无法写入（不能使用预写日志）"},
        {CannotConnectShared, "无法连接共享历史数据库 {0}：{1}"},
        {VersionTableEmpty, "历史数据库 {0} 的版本表是空的"},
        {HistoryError, "历史数据库 {0} 出错：{1}"},
        {HistoryNewer, "历史数据库 {0} 来自更新的版本（数据库版本 {1}），本程序不能使用"},
        {HistoryNotWritten, "历史数据库 {0} 无法写入：{1}"},
        {NoOpenRun, "历史数据库中没有进行中的运行 {0}"},
        {NoSuchRun, "历史数据库中没有运行 {0}"},
        {NoSuchBatch, "历史数据库中没有批次 {0}"},
        {CannotMakeLockFolder, "无法建立运行锁的文件夹 {0}：{1}"},
        {CannotMakeLock, "无法建立运行锁 {0}：{1}"},
        {CannotLock, "无法锁定运行锁 {0}：{1}"},
        {CannotReadLock, "无法读取运行锁 {0}：{1}"},
        {CannotMakeReport, "无法生成报告 {0}"},
        {CannotSaveReport, "无法保存报告 {0}：{1}"},
        {RunStillOpen, "运行 {0} 仍在另一个程序中进行，没有写入"},
        {RunKeptNoValuesFound, "运行 {0} 没有记下原始值，没有写入"},
        {RunStationUnanswered, "运行 {0} 记的站号 {1} 没有模块会应答，没有写入"},
        {RunNotRestored, "运行 {0}：{cause}"},

        {UnusableHistoryAddress, "历史数据库地址 {0} 不能使用：{cause}"},
        {AddressNotPostgres, "应为 postgresql://用户@主机/数据库"},
        {PasswordInAddress, "地址中不能含密码，密码请放在 ~/.pgpass 或环境变量 PGPASSWORD 中"},
        {OptionGivenTwice, "选项 {0} 出现了不止一次"},
        {UnknownOption, "选项 {0} 不是 PostgreSQL 的连接选项"},
        {SecretOption, "地址中不能含密码（选项 {0}）"},
        {PasswordOption,
         "地址中不能含密码（选项 {0}），密码请放在 ~/.pgpass 或环境变量 PGPASSWORD 中"},
        {OptionWithoutValue, "选项 {0} 没有值"},
        {PortNotANumber, "选项 {0} 的值 {1} 不是 1 到 65535 的端口号"},
        {OptionValueSeparates, "选项 {0} 的值不能含分号或空字符"},

        {NotNameValue, "“{0}”不是“名称=值”"},
        {NotAParameterName, "“{0}”不是参数"},
        {NamedTwice, "“{0}”出现了两次"},
        {ValueNotWholeWord, "“{0}”：值应为 0 到 65535 的整数"},
    }},
    "、",
};
// A row left out fails here too: the array's unfilled end has code 0, which differs from its
// index. Two rows exchanged fail at the first of them.
static_assert(inCodeOrder(kChinese.texts), "every failure code has its Chinese words, in order");

}  // namespace

// The table lives as long as the program, so a caller may keep the reference.
const Captions& chineseCaptions() {
    return kChinese;
}

// A refused rate reads, from the outside in: AtLine, AtKey, NotThisValue, MustBeRate.
std::string inChinese(const Failure& failure) {
    return wordsOf(failure, kChinese);
}

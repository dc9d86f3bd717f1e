#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modbus/frame.h"
#include "modbus/reply_verdict.h"

// What the window shows and what the user types, as plain data, together with
// the window's variables. The Qt window renders this after every event and
// writes user edits back; handlers (handlers/) read and write only this.
// Members bear the names of the window's controls and variables, because the
// widgets, the layout table (form/layout.h) and the tests look them up by
// them. Captions that no code ever changes live with the layout, not here.
//
// The glossary: each control, its caption, what it is, and what it runs.
//
//   control          caption / label      what it is                         handler
//   ---------------  -------------------  ---------------------------------  ----------------------
//   Combo1           串口号               port list COM1..COM25              choosePort
//   Combo2           波特率               baud rate list                     chooseBaud
//   Combo3..Combo5   校验位 数据位 停止位 fixed N, 8, 1; shown only          –
//   cmdCom           "打开串口"           open the chosen port               openPort
//   Command1         "关闭串口"           close the port                     closePort
//   light            (three pictures)     status light: green, yellow, red   –
//   txtCommand       串口发送数据         the last request, as hex           –
//   txtState         串口接收数据         the last bytes received, as hex    –
//   lblErrCounter    成功接收/循环 计数   the received count (left), not errors  –
//   lblCounter       (same caption)       the polling cycle count (right)    –
//   txtStationID     设备地址             station of the register read       –
//   txtFunID         功 能 码             function code of the register read –
//   txtStartID       超始地址             start register of the read         –
//   txtDataLength    数据长度             number of registers to read        –
//   cmdReadAdd       "读地址"             ask station 250 for its address    readAddress
//   txtSetID(0, 1)   将地址 … 修改为      present and new station address    –
//   cmdChangeID      "执行"               give the module the new address    changeAddress
//   txtValue(0..9)   气体浓度 … 单位类型  concentration, voltage and the     –
//                                         eight calibration parameters
//   cmdSet(0..7)     "设置"               write txtValue(k + 2)              writeParameter(k)
//   cmdDefault(0..4) "CO默认值" …         fill a gas preset, send nothing    fillGasPreset(k)
//   lblDanWei0       ppm                  the concentration's unit           –
//   txtTimerSet      定时时长(ms)         polling interval                   –
//   comDoOnce        "单次"               one register read                  readOnce
//   cmdOneM          "循环"               start polling                      startPolling
//   cmdStopOnce      "停止"               stop polling                       stopPolling
//   Timer2           –                    the polling timer                  pollTick
//   MSComm1          –                    the serial component (CommPort)    handleReply (OnComm)
//   (the window)     –                    loading                            startUp

// How the reply to the last request is to be read (Form::ReplyKind); any
// other value decodes nothing.
namespace ReplyKinds {
inline constexpr std::int16_t RegisterData = 1;   // the register read
inline constexpr std::int16_t AddressChange = 5;  // byte 3 is the new address
inline constexpr std::int16_t AddressReport = 6;  // byte 0 names the answering station
}  // namespace ReplyKinds

// The status light: which of the three stacked pictures is in front.
enum class StatusLight {
    Green,   // imgConnected
    Yellow,  // ImgYellow
    Red,     // imgNotConnected
};

// A drop-down list: its entries, the chosen entry (-1 for none) and the text
// its edit field shows.
struct ListBox {
    std::vector<std::string> entries;
    int listIndex = -1;
    std::string text;

    bool operator==(const ListBox&) const = default;
};

inline constexpr std::uint32_t kBlack = 0x000000;

struct Form {
    // "串口设置"
    ListBox Combo1 = {portEntries(), -1, "COM4"};
    ListBox Combo2 = {{"9600", "19200"}, -1, "9600"};
    ListBox Combo3 = {{"无校验"}, -1, "无校验"};
    ListBox Combo4 = {{"8"}, -1, "8"};
    ListBox Combo5 = {{"1"}, -1, "1"};
    StatusLight light = StatusLight::Green;
    std::string txtCommand;
    std::string txtState;
    std::string lblErrCounter = "0";
    std::string lblCounter = "0";

    // "MODBUS设置"
    std::string txtStationID = "2";
    std::string txtFunID = "3";
    std::string txtStartID = "0";
    std::string txtDataLength = "4";

    // "设备地址修改操作"
    std::array<std::string, 2> txtSetID = {"1", "1"};

    // "数据及参数查询"
    std::array<std::string, 10> txtValue = {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
    std::array<std::uint32_t, 10> txtValueForeColor = {kBlack, kBlack, kBlack, kBlack, kBlack,
                                                       kBlack, kBlack, kBlack, kBlack, kBlack};
    std::string lblDanWei0 = "ppm";  // lblDanWei(0): the unit of the concentration
    std::string txtTimerSet = "1000";

    // Timer2: ticks every Timer2Interval ms while Timer2Enabled and the interval is above 0.
    int Timer2Interval = 0;
    bool Timer2Enabled = false;

    // The window's variables.
    std::int16_t CommNum = 0;
    std::int16_t CommRate = 0;
    bool PortReady = false;
    std::int16_t ReplyKind = 0;  // one of ReplyKinds; 0 until the first request
    std::int16_t ReplyLength = 0;
    std::int32_t RecvCount = 0;

    // The request ReplyKind was last set for: a reply is decoded only when it
    // answers this frame (its station and function).
    Frame lastRequest{};
    // How the reply handler judged the last reply; nothing when it answered
    // no request that decodes a reply.
    std::optional<ReplyCheck> lastReplyCheck;

    static std::vector<std::string> portEntries();

    bool operator==(const Form&) const = default;
};

// Choose an entry from code: the list shows its text. An index outside the
// list chooses nothing and leaves the list as it was.
void selectEntry(ListBox& list, int index);

/*
 * Holds the design-time table of the window's controls and gives access to it, whole or by name.
 * The table is built at compile time: at() makes a row for a control with a place and a size,
 * line() one for a control with two end points, and a few look constants give rows of the same
 * role the same flags. layout() hands out the rows in stored order and findControl() searches
 * those same rows, so both lead to the same objects. The table is constant, so no call has to come
 * before another.
 */
#include "form/layout.h"

#include <array>

namespace {

using enum ControlKind;
using namespace Look;

// Makes the row for a control that has a size; its end point stays zero, as only a line uses one.
// Places count from the enclosing frame, so nested ones add up: imgConnected at (360, 0) in
// Picture2 at (600, 2160) in Frame5 at (120, 120) stands at (1080, 2280) in the window. Moving a
// frame therefore moves what it holds without touching those rows.
constexpr Control at(std::string_view name, ControlKind kind, std::string_view frame,
                     std::string_view text, int left, int top, int width, int height,
                     unsigned look = 0) {
    // The values go in by position and must follow the order of Control's members; two swapped
    // ints would still compile and misplace the control.
    return Control{name, kind, frame, text, left, top, width, height, 0, 0, look};
}

// Makes the row for a line, with no text, size or look flags. The last two numbers are an end
// point, not a width and height: Line2 runs level from (120, 4800) to (6120, 4800), while Line1(0)
// slants from (1200, 5040) to (1080, 5280) between the two counts.
constexpr Control line(std::string_view name, std::string_view frame, int fromLeft, int fromTop,
                       int toLeft, int toTop) {
    return Control{name, Line, frame, {}, fromLeft, fromTop, 0, 0, toLeft, toTop, 0};
}

// An opaque background hides what lies under it, which is why Label2(7) has to be listed before
// the two address fields it overlaps.
constexpr unsigned kLabel = GreyBack;
// The flags are separate bits, so | joins them: 2 | 8 gives 10, and has() still finds each one.
constexpr unsigned kHint = RedText | GreyBack;
// Without a background of their own these names can run on under their fields: lblDanWei(6) starts
// at 240, is 1395 wide and ends at 1635, past the field's left edge at 1560.
constexpr unsigned kName = Transparent;
// The one set here that also changes the font; it serves the notes beside the first two values.
constexpr unsigned kUnit = RedText | Transparent | Arial105;

// The hint labels of the parameter rows are 2415 to 3015 twips wide: the long
// ranges with a default value get the full 3015, the short lists of values 2415.
constexpr auto kControls = std::to_array<Control>({
    at("Frame5", GroupBox, {}, "串口设置", 120, 120, 2415, 6015, GreyBack),
    at("Label3", Label, "Frame5", "串口号", 360, 240, 1092, 252, kLabel),
    at("Combo1", List, "Frame5", "COM4", 1080, 240, 855, 300),
    at("Label5(2)", Label, "Frame5", "波特率", 360, 600, 612, 252, kLabel),
    at("Combo2", List, "Frame5", "9600", 1080, 600, 855, 300),
    at("Label5(0)", Label, "Frame5", "校验位", 360, 960, 612, 252, kLabel),
    at("Combo3", List, "Frame5", "无校验", 1080, 960, 855, 300),
    at("Label5(1)", Label, "Frame5", "数据位", 360, 1320, 612, 252, kLabel),
    at("Combo4", List, "Frame5", "8", 1080, 1320, 855, 300),
    at("Label5(3)", Label, "Frame5", "停止位", 360, 1680, 612, 252, kLabel),
    at("Combo5", List, "Frame5", "1", 1080, 1680, 855, 300),
    at("Picture2", PictureBox, "Frame5", {}, 600, 2160, 900, 255, GreyBack),
    // Back to front as created: green is in front until a handler says otherwise.
    at("imgNotConnected", Picture, "Picture2", {}, 360, 0, 225, 240, LightTip),
    at("ImgYellow", Picture, "Picture2", {}, 360, 0, 240, 240, LightTip),
    at("imgConnected", Picture, "Picture2", {}, 360, 0, 240, 240, LightTip),
    at("cmdCom", Button, "Frame5", "打开串口", 120, 2520, 975, 375),
    at("Command1", Button, "Frame5", "关闭串口", 1320, 2520, 975, 375),
    at("Label7", Label, "Frame5", "串口发送数据", 120, 3000, 1335, 255, kLabel),
    at("txtCommand", MultiLineTextBox, "Frame5", {}, 120, 3360, 2175, 315),
    at("Label1(0)", Label, "Frame5", "串口接收数据", 120, 3720, 1335, 255, kLabel),
    at("txtState", MultiLineTextBox, "Frame5", {}, 120, 3960, 2175, 735),
    at("Label1(1)", Label, "Frame5", "成功接收/循环 计数", 120, 4800, 1935, 255, kLabel),
    at("lblErrCounter", Label, "Frame5", "0", 120, 5040, 975, 255, Centred | GreyBack),
    line("Line1(0)", "Frame5", 1200, 5040, 1080, 5280),
    at("lblCounter", Label, "Frame5", "0", 1320, 5040, 975, 255, Centred | GreyBack),
    at("Label1(2)", Label, "Frame5", "适用产品型号", 120, 5400, 1935, 255, kHint),
    at("Label1(3)", Label, "Frame5", "KR7460", 120, 5640, 2055, 255, kLabel),

    at("Frame10", GroupBox, {}, "MODBUS设置", 2640, 120, 6375, 735, GreyBack),
    at("Label8(0)", Label, "Frame10", "设备地址", 120, 360, 855, 255, kLabel),
    at("txtStationID", TextBox, "Frame10", "2", 840, 360, 495, 270, Centred),
    at("Label8(3)", Label, "Frame10", "功 能 码", 1560, 360, 855, 255, kLabel),
    at("txtFunID", TextBox, "Frame10", "3", 2280, 360, 495, 270, Centred),
    at("Label8(1)", Label, "Frame10", "超始地址", 2880, 360, 855, 255, kLabel),
    at("txtStartID", TextBox, "Frame10", "0", 3600, 360, 495, 270, Centred),
    at("Label8(2)", Label, "Frame10", "数据长度", 4320, 360, 735, 255, kLabel),
    at("txtDataLength", TextBox, "Frame10", "4", 5040, 360, 495, 270, Centred),

    at("Frame12", GroupBox, {}, "设备地址修改操作", 2640, 960, 6375, 1215, GreyBack),
    // The two address fields lie over the blanks of this label.
    at("Label2(7)", Label, "Frame12", "将地址      修改为  ", 240, 390, 1815, 255, kLabel),
    at("txtSetID(0)", TextBox, "Frame12", "1", 840, 360, 435, 270),
    at("txtSetID(1)", TextBox, "Frame12", "1", 1920, 360, 555, 270),
    at("cmdChangeID", Button, "Frame12", "执行", 2760, 240, 1215, 375),
    at("cmdReadAdd", Button, "Frame12", "读地址", 4560, 240, 1215, 375),
    at("Label2(13)", Label, "Frame12",
       "RB41及RB57系列通过产品内部拔码开关修改地址，软件修改仅限RB40系列", 240, 840, 5895, 255,
       kLabel),

    at("Frame3", GroupBox, {}, "数据及参数查询", 2640, 2280, 6375, 6015, GreyBack),
    // Row k of the grid lies at top 360 + 360 k.
    at("lblDanWei(2)", Label, "Frame3", "气体浓度", 240, 360, 1395, 300, kName),
    at("txtValue(0)", TextBox, "Frame3", "0", 1560, 360, 1000, 270, Centred),
    at("lblDanWei(0)", Label, "Frame3", "ppm", 2640, 360, 2415, 300, kUnit),

    at("lblDanWei(1)", Label, "Frame3", "电压值", 240, 720, 1395, 300, kName),
    at("txtValue(1)", TextBox, "Frame3", "0", 1560, 720, 1000, 270, Centred),
    at("lblDanWei(3)", Label, "Frame3", "0-20000对应0-2V", 2640, 720, 2415, 300, kUnit),

    at("lblDanWei(6)", Label, "Frame3", "量程系数", 240, 1080, 1395, 300, kName),
    at("txtValue(2)", TextBox, "Frame3", "0", 1560, 1080, 645, 270, Centred),
    at("cmdSet(0)", Button, "Frame3", "设置", 2280, 1080, 855, 275),
    at("Label2(4)", Label, "Frame3", "值范围为：0.2到6.0，默认值1.0", 3240, 1080, 3015, 255, kHint),

    at("lblDanWei(5)", Label, "Frame3", "量程电压下限", 240, 1440, 1155, 300, kName),
    at("txtValue(3)", TextBox, "Frame3", "0", 1560, 1440, 645, 270, Centred),
    at("cmdSet(1)", Button, "Frame3", "设置", 2280, 1440, 855, 275),
    at("Label2(1)", Label, "Frame3", "值范围为：0-20000，默认为0", 3240, 1440, 3015, 255, kHint),

    at("lblDanWei(7)", Label, "Frame3", "量程电压上限", 240, 1800, 1395, 300, kName),
    at("txtValue(4)", TextBox, "Frame3", "0", 1560, 1800, 645, 270, Centred),
    at("cmdSet(2)", Button, "Frame3", "设置", 2280, 1800, 855, 275),
    at("Label2(0)", Label, "Frame3", "值范围为：0-20000，默认为20000", 3240, 1800, 3015, 255,
       kHint),

    at("lblDanWei(12)", Label, "Frame3", "量程范围下限", 240, 2160, 1395, 300, kName),
    at("txtValue(5)", TextBox, "Frame3", "0", 1560, 2160, 645, 270, Centred),
    at("cmdSet(3)", Button, "Frame3", "设置", 2280, 2160, 855, 275),
    at("Label2(2)", Label, "Frame3", "值范围为：0-20000，默认为0", 3240, 2160, 3015, 255, kHint),

    at("lblDanWei(9)", Label, "Frame3", "量程范围上限", 240, 2520, 1395, 300, kName),
    at("txtValue(6)", TextBox, "Frame3", "0", 1560, 2520, 645, 270, Centred),
    at("cmdSet(4)", Button, "Frame3", "设置", 2280, 2520, 855, 275),
    at("Label2(3)", Label, "Frame3", "值范围为：0-20000，默认为5000", 3240, 2520, 3015, 255, kHint),

    at("lblDanWei(11)", Label, "Frame3", "显示值校准", 240, 2880, 1395, 300, kName),
    at("txtValue(7)", TextBox, "Frame3", "0", 1560, 2880, 645, 270, Centred),
    at("cmdSet(5)", Button, "Frame3", "设置", 2280, 2880, 855, 275),
    at("Label2(5)", Label, "Frame3", "值范围为：0-2000，默认为1000", 3240, 2880, 3015, 255, kHint),

    at("lblDanWei(4)", Label, "Frame3", "小数点数", 240, 3240, 1395, 300, kName),
    at("txtValue(8)", TextBox, "Frame3", "0", 1560, 3240, 645, 270, Centred),
    at("cmdSet(6)", Button, "Frame3", "设置", 2280, 3240, 855, 275),
    at("Label2(6)", Label, "Frame3", "值范围为：0，1，2", 3240, 3240, 2415, 255, kHint),

    at("lblDanWei(8)", Label, "Frame3", "单位类型", 240, 3600, 1395, 300, kName),
    at("txtValue(9)", TextBox, "Frame3", "0", 1560, 3600, 645, 270, Centred),
    at("cmdSet(7)", Button, "Frame3", "设置", 2280, 3600, 855, 275),
    at("Label2(8)", Label, "Frame3", "值范围为： 0-ppm  1- %", 3240, 3600, 2415, 255, kHint),

    at("cmdDefault(0)", Button, "Frame3", "CO默认值", 480, 4080, 975, 375),
    at("cmdDefault(1)", Button, "Frame3", "NH3默认值", 1680, 4080, 975, 375),
    at("cmdDefault(2)", Button, "Frame3", "H2S默认值", 2760, 4080, 975, 375),
    at("cmdDefault(3)", Button, "Frame3", "CO2默认值", 3840, 4080, 975, 375),
    at("cmdDefault(4)", Button, "Frame3", "O2默认值", 4920, 4080, 975, 375),
    line("Line2", "Frame3", 120, 4800, 6120, 4800),
    at("Label8(4)", Label, "Frame3", "定时时长(ms)", 240, 5400, 1215, 255, kLabel),
    at("txtTimerSet", TextBox, "Frame3", "1000", 1680, 5400, 615, 270),
    at("comDoOnce", Button, "Frame3", "单次", 2640, 5280, 975, 375),
    at("cmdOneM", Button, "Frame3", "循环", 3960, 5280, 975, 375),
    at("cmdStopOnce", Button, "Frame3", "停止", 5280, 5280, 855, 375),
});

}  // namespace

// Gives a view of the table, not a copy. The table has static storage, so the span and pointers
// into it stay valid for the whole run.
std::span<const Control> layout() {
    return kControls;
}

// Compares full names row by row and stops at the first match, so the index in brackets counts:
// "txtValue(3)" is found, "txtValue" is not. Form's spelling can differ, as with its lblDanWei0
// and the table's lblDanWei(0). Timer2 and MSComm1 have no row and give nullptr, so callers must
// test the result.
const Control* findControl(std::string_view name) {
    for (const Control& control : kControls) {
        if (control.name == name) {
            return &control;
        }
    }
    return nullptr;
}

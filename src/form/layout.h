#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The window as designed: every control it shows, where it sits, what it says
// at design time and how it looks. Places and sizes are in twips, as the window
// was drawn; the Qt window converts them to pixels. Texts that handlers change
// are shown from Form; their design-time texts are kept here all the same.

enum class ControlKind {
    GroupBox,
    Label,
    TextBox,
    MultiLineTextBox,
    List,
    Button,
    Line,
    PictureBox,
    Picture,
};

// How a control looks, as bit flags.
namespace Look {
inline constexpr unsigned Centred = 1u << 0;
inline constexpr unsigned RedText = 1u << 1;
inline constexpr unsigned Transparent = 1u << 2;  // no background of its own
inline constexpr unsigned GreyBack = 1u << 3;     // opaque, in the window's grey
inline constexpr unsigned Arial105 = 1u << 4;     // Arial 10.5 pt instead of the UI font
inline constexpr unsigned LightTip = 1u << 5;     // the status light's tooltip
}  // namespace Look

struct Control {
    std::string_view name;  // as the window's code names it: "txtValue(3)", "cmdSet(0)"
    ControlKind kind;
    std::string_view frame;  // the frame (or picture box) it sits in; empty: the window itself
    std::string_view text;   // caption or text at design time
    // Left and top edge inside its frame (a frame: inside the window's client
    // area) and size. A line runs from (left, top) to (toLeft, toTop) and has
    // no size.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int toLeft = 0;
    int toTop = 0;
    unsigned look = 0;

    bool has(unsigned flag) const { return (look & flag) != 0; }
};

inline constexpr std::string_view kWindowCaption = "KV7460P-O2气体传感器工具软件";
inline constexpr int kClientWidth = 9255;  // twips
inline constexpr int kClientHeight = 8520;
inline constexpr std::uint32_t kWindowGrey = 0xE0E0E0;  // RGB 224, 224, 224
inline constexpr std::uint32_t kTextRed = 0xFF0000;     // RGB 255, 0, 0
inline constexpr std::string_view kLightTip = "数据采集通讯状态指示";

// 15 twips make one pixel at 96 dots per inch; a part pixel goes to the nearest.
constexpr int pixels(int twips) {
    return twips >= 0 ? (twips + 7) / 15 : -((-twips + 7) / 15);
}

// Every control, each frame before the controls it holds, and within a frame
// back to front: a control listed later lies over an earlier one it overlaps.
std::span<const Control> layout();

// The control of that name, or nullptr.
const Control* findControl(std::string_view name);

#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Kinds of communication event, as commEvent() reports them.
namespace CommEvent {
inline constexpr std::int16_t Receive = 2;  // the receive threshold was reached
inline constexpr std::int16_t DeviceLost =
    1011;  // the device failed or went away; the port is closed
}  // namespace CommEvent

// The serial communications component the window talks through (MSComm1).
// Input is always binary and a read takes everything buffered; the line is
// always no parity, 8 data bits, 1 stop bit at the rate the settings name.
class CommPort {
public:
    virtual ~CommPort() = default;

    // CommPort: the port number (COMn). Setting can be refused; the number
    // read back is then the one the component still holds.
    virtual bool setCommPort(std::int16_t number) = 0;
    virtual std::int16_t commPort() const = 0;

    // Settings: "9600,N,8,1". A text the component cannot use is refused.
    virtual bool setSettings(const std::string& settings) = 0;
    virtual std::string settings() const = 0;

    // PortOpen. Opening fails when the port does not exist or another program
    // holds it; closing a closed port does nothing.
    virtual bool portOpen() const = 0;
    virtual bool open() = 0;
    virtual void close() = 0;

    // InBufferCount = 0: drop every received byte not yet read. Never fails.
    virtual void discardInput() = 0;

    // RThreshold: the number of buffered bytes that raises a receive event; 0
    // switches receive events off.
    virtual void setRThreshold(std::int16_t bytes) = 0;
    virtual std::int16_t rThreshold() const = 0;

    // Output: write the bytes in one piece. Fails on a closed port.
    virtual bool output(std::span<const std::uint8_t> bytes) = 0;

    // Input: every buffered byte, in the order received; the buffer is then empty.
    virtual std::vector<std::uint8_t> input() = 0;

    // CommEvent: the kind of the event being handled.
    virtual std::int16_t commEvent() const = 0;

    // OnComm: called on the window's thread for every communication event.
    virtual void setOnComm(std::function<void()> handler) = 0;
};

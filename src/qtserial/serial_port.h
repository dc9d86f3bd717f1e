#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "serial/comm_port.h"

// MSComm1 on QSerialPort. Received bytes are kept in a buffer of our own so
// that the receive threshold counts exactly what input() will return. Events
// are raised one at a time from the event loop, never from inside a call the
// window makes, so a handler always finishes before the next event starts.
class QtCommPort : public QObject, public CommPort {
    Q_OBJECT

public:
    explicit QtCommPort(QObject* parent = nullptr);
    ~QtCommPort() override;

    bool setCommPort(std::int16_t number) override;
    std::int16_t commPort() const override { return portNumber_; }

    bool setSettings(const std::string& settings) override;
    std::string settings() const override { return settings_; }

    bool portOpen() const override { return port_.isOpen(); }
    bool open() override;
    void close() override;

    void discardInput() override;

    void setRThreshold(std::int16_t bytes) override;
    std::int16_t rThreshold() const override { return threshold_; }

    bool output(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> input() override;

    std::int16_t commEvent() const override { return event_; }
    void setOnComm(std::function<void()> handler) override { onComm_ = std::move(handler); }

    // InBufferCount as read: the bytes received and not yet read, those the
    // device still holds back below the threshold included.
    int inBufferCount() const;

    // While held (a modal box is open) no event is raised; bytes keep being
    // buffered and a failing device is still closed. Releasing raises what
    // fell due meanwhile, from the event loop.
    void setEventsHeld(bool held);

private:
    void takeArrivedBytes();
    void portFailed(QSerialPort::SerialPortError error);
    bool deviceGone() const;
    bool applyLine(int baud);
    void emptied();
    qint64 takenCount() const;
    void wakeAtThreshold();
    void sleepThroughTheRest();
    void stopResting();
    void takeHeldBytes();
    bool receiveDue() const;
    void scheduleEvents();
    void raiseDueEvent();
    void raise(std::int16_t kind);

    QSerialPort port_;
    QByteArray buffer_;
    std::int16_t portNumber_ = 1;
    std::string devicePath_;  // the device opened, by its canonical path
    std::string settings_ = "9600,N,8,1";
    int baud_ = 9600;
    std::int16_t threshold_ = 0;
    std::int16_t event_ = 0;
    std::function<void()> onComm_;

    // QSerialPort's watch on the device, found when it opens: off while
    // the rest of what the threshold waits for is still on the line.
    QPointer<QSocketNotifier> readWatch_;
    QTimer rest_;  // ends the rest
    bool resting_ = false;
    int wakeAt_ = 0;            // the device's VMIN: 0 as QSerialPort opens it
    bool receiveArmed_ = true;  // the buffer was below the threshold since the last receive event
    bool deviceLostDue_ = false;
    bool held_ = false;
    bool raising_ = false;    // inside the OnComm callback
    bool scheduled_ = false;  // a look for due events is queued on the event loop
};

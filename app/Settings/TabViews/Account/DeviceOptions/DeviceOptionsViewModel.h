#pragma once

#include "Common/Logging/Log.h"
#include "Common/Model/LoxoDevice.h"
#include "MainView/ViewModel.h"

#include <QString>

#include <functional>
#include <optional>

// What the device-options sheet edits: the nickname of one device of the account.
class DeviceOptionsViewModelProtocol {
  public:
    // Gets no error on success.
    using Completion = std::function<void(LogResult)>;

    virtual ~DeviceOptionsViewModelProtocol() = default;

    // The nickname being edited, and the one the sheet opened with.
    virtual const QString& deviceNickname() const = 0;
    virtual void setDeviceNickname(QString nickname) = 0;
    virtual const QString& currentNickname() const = 0;

    virtual void saveNickname(Completion completion) = 0;
    virtual void removeDevice(Completion completion) = 0;
};

// The daemon has no request for renaming or removing a device, so saving and removing send
// nothing: each completes on the main queue with the error "device-options-unavailable",
// and the sheet shows it and stays open. Main thread only.
class DeviceOptionsViewModel final : public ViewModel, public DeviceOptionsViewModelProtocol {
  public:
    // Both nicknames start as the device's name, or its type when it has none.
    explicit DeviceOptionsViewModel(LoxoDevice device);

    const QString& deviceNickname() const override { return deviceNickname_; }
    void setDeviceNickname(QString nickname) override { deviceNickname_ = std::move(nickname); }
    const QString& currentNickname() const override { return currentNickname_; }
    const LoxoDevice& device() const { return device_; }

    void saveNickname(Completion completion) override;
    void removeDevice(Completion completion) override;

    // The error both operations complete with.
    static LogError unavailableError();

  private:
    QString deviceNickname_;
    LoxoDevice device_;
    QString currentNickname_;
};
